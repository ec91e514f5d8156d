// A stand-in for the previous library generation. It is built with the soname "velora_v7.dll":
// once a test has loaded it by its path, the loader also finds it by that bare name, which is
// how the library asks whether the previous generation is present.
extern "C" __attribute__((visibility("default"))) int veloraPreviousGeneration() { return 7; }
