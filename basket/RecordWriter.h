#ifndef VELORA_BASKET_RECORDWRITER_H
#define VELORA_BASKET_RECORDWRITER_H

#include <string>

namespace VLR {

// The one way a record reaches a basket file. Every writer of the library builds its line from
// its fields and hands it here; the conventions (quota, path, one line, one write) live only here.
class RecordWriter {
 public:
  RecordWriter() = delete;

  // A field as it may stand in a line: CR, LF and every other control character become a space.
  static std::string plain(const std::string& text);
  // plain, with every "|" written "#pipe#".
  static std::string escaped(const std::string& text);
  // "null" for the empty text, the text otherwise.
  static std::string orNull(const std::string& text);

  // Appends line (without its line end) as one record to path, or, when path is empty, to the
  // server basket directory + fileName. location is the writer's "Class::writeToFile".
  // Control characters in line become spaces and "\n" ends it. An unended last line of a file of
  // the basket (a writer killed during its write) is first moved to the file's place under the
  // set-aside directory, with a WARNING, so that it never travels as a record; one of a file
  // outside the basket gets its line end. The line goes in one write: concurrent appends never mix.
  // OK; NO_INITIALIZATION before Basket::init has completed; DISK_QUOTA_EXCEEDED;
  // ERROR_FILE_OPENING when the file cannot be opened; ERROR_FILE_WRITING when the write fails
  // (the file is then as it was), when an unended last line cannot be moved aside, or when the
  // line is longer than a basket frame can carry.
  static long append(const std::string& location, const std::string& path, const std::string& fileName,
                     const std::string& line);
};

}  // namespace VLR

#endif
