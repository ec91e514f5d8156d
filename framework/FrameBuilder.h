#ifndef VELORA_FRAMEWORK_FRAMEBUILDER_H
#define VELORA_FRAMEWORK_FRAMEBUILDER_H

#include <cstddef>
#include <string>

#include "framework/XmlTypes.h"

namespace VLR {

class BusinessContainer;
namespace tools {
class XmlParser;
}

// The pieces that every request frame the library sends is built of, with their messages.
class FrameBuilder {
 public:
  FrameBuilder() = delete;

  // Exports record's element and appends it to parent. OK, or FAILED after logging exportFailed
  // or attachFailed at ERROR under location.
  static long appendRecord(BusinessContainer& record, DOMElement* parent, DOMDocument* doc,
                           const std::string& exportFailed, const std::string& attachFailed,
                           const std::string& location);

  // Appends "USER" with its "ID", the user's identifier, to parent (named parentName in the
  // messages). The user is a courtesy to the server: a failure is logged and the frame goes on
  // without it.
  static void appendUser(DOMElement* parent, const std::string& parentName, DOMDocument* doc,
                         const std::string& location);

  // Writes the parser's document into request, reserving capacity first. OK, or FAILED with
  // request empty; both logged under location.
  static long serialize(tools::XmlParser& parser, std::string& request, std::size_t capacity,
                        const std::string& location);
};

}  // namespace VLR

#endif
