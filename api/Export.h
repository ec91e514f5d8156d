#ifndef VELORA_API_EXPORT_H
#define VELORA_API_EXPORT_H

// Symbols of the shared library are hidden unless marked; VLR_API marks what callers may use.
#if defined(_WIN32)
#if defined(VELORA_BUILDING)
#define VLR_API __declspec(dllexport)
#else
#define VLR_API __declspec(dllimport)
#endif
#else
#define VLR_API __attribute__((visibility("default")))
#endif

// VLR_LOCAL keeps a class nested in an exported class out of the export.
#if defined(_WIN32)
#define VLR_LOCAL
#else
#define VLR_LOCAL __attribute__((visibility("hidden")))
#endif

#endif
