#ifndef VELORA_BASKET_VERDICTS_H
#define VELORA_BASKET_VERDICTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace VLR {

class Error;

// The judgement that gives a verdict. One code may read differently from one judgement to
// another ("ADO801" is a defect for a local repair and a refusal for a post-equipment
// declaration). The kinds of local repair give their own rows for the file name rules and the
// local repair's rows for the rest.
enum class VerdictBy { LocalRepair, LocalRepairL31, LocalRepairL12, Acknowledgement, Photo, PostEquipment, KmX };

// One row of the table of verdicts. The comment is Windows-1252 text.
struct Verdict {
  const char* code;
  const char* level;
  const char* comment;
  VerdictBy by;
};

// The verdicts of the local operations on the caller's fields, and the judgements they share:
// a field is absent when empty (nothing is trimmed), well formed when the validator accepts it
// against its pattern, and a count fails only strictly above its limit. The first failing rule
// sets the verdict; a validation answers FALSE only for a verdict of level "E".
class Verdicts {
 public:
  Verdicts() = delete;

  // Every row, in table order.
  static const std::vector<Verdict>& table();
  // The row of code as judgement by gives it; null when there is none.
  static const Verdict* find(const std::string& code, VerdictBy by);

  // Sets code, level and comment of error from the row of code for by (its date is untouched).
  // False, error unchanged, when the table has no such row.
  static bool set(Error& error, const std::string& code, VerdictBy by);
  // The acceptance of judgement by: "000000", "I" and its success comment.
  static void accept(Error& error, VerdictBy by);

  static bool isAbsent(const std::string& field);
  static bool isWellFormed(const std::string& field, const std::string& pattern);
  static bool exceeds(std::size_t count, std::size_t limit);

  // Judges one field whose rules are "ADO" + number when absent, then "SDO" + number when
  // malformed. True when the field passed; otherwise the verdict is set in error.
  static bool judgeField(const std::string& field, const std::string& pattern, const std::string& number, VerdictBy by,
                         Error& error);
  // Judges a count against its limit: "MDO" + number above it. True when within.
  static bool judgeCount(std::size_t count, std::size_t limit, const std::string& number, VerdictBy by, Error& error);

  // What a validation answers for the verdict in error: FALSE for level "E", else TRUE.
  static long answer(const Error& error);

  // The getters of the operations that keep their verdict themselves: the verdict's code and level,
  // or its comment, logged at DEBUG under location. OK, or FAILED before any verdict (null).
  static long readCode(const Error* error, std::string& code, std::string& level, const std::string& location);
  static long readComment(const Error* error, std::string& comment, const std::string& location);
};

}  // namespace VLR

#endif
