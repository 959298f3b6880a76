// What a check of staking-ledger-check found, and how it is printed: as lines of text, or with
// --format json as one JSON object.
#ifndef VORLA_CMD_REPORT_H_
#define VORLA_CMD_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/cli/command.h"
#include "platform/errors/errors.h"
#include "platform/json/json.h"
#include "platform/json/unknown.h"

namespace vorla::cmd {

// Format is the value of the flag --format: "text" (the default) or "json".
class Format {
 public:
  enum Value { kText, kJSON };
  Value Get() const { return v_; }
  std::string String() const;
  Status Set(std::string_view text);
  std::string Type() const { return "[text,json]"; }

 private:
  Value v_ = kText;
};

// Figure is one line of a report: "<key>: <value>" as text, a member as JSON, where a
// `number` is written bare and anything else as a string.
struct Figure {
  std::string Key;
  std::string Value;
  bool Number = false;
};

// Failure is one thing a check refused, or as a warning one it let pass. `Path` names the
// member of the document it is about, `Package` the package, `Hint` says what to do; each
// may be empty.
struct Failure {
  std::string Error;
  std::string Path;
  std::string DidYouMean;
  std::string Package;
  std::string Hint;
};

// FailureOf is the failure that is `err`, with `hint`.
Failure FailureOf(const Error& err, std::string hint = {});

// Report is what a check found: its figures, in the order the text form prints them, and its
// failures; it passed when there are none.
struct Report {
  std::vector<Figure> Figures;
  std::vector<Failure> Failures;
  std::vector<Failure> Warnings;
};

// AddFormatFlag gives `cmd` the flag --format. Runs once at start.
Format& AddFormatFlag(cli::Command& cmd);

// AddAllowUnknownFlag gives `cmd` the flag --allow-unknown. Runs once at start.
cli::BoolValue& AddAllowUnknownFlag(cli::Command& cmd);

// AddUnknown turns the members a read ignored into failures of `report`, or into warnings
// when `allow`: the error "unknown member" with the member's path and, when a known name is
// close, that name. As text it reads `unknown member "<path>": did you mean "<name>"?`.
void AddUnknown(Report& report, const std::vector<json::UnknownMember>& unknown, bool allow);

// ReadChecked reads `document` into `out` with the JSON reader and returns a report of the
// members that no field takes, made by AddUnknown; the error is the reader's.
template <class T>
Result<Report> ReadChecked(std::string_view document, T& out, bool allowUnknown) {
  std::vector<json::UnknownMember> unknown;
  VORLA_TRY(json::Unmarshal(document, out, &unknown));
  Report report;
  AddUnknown(report, unknown, allowUnknown);
  return report;
}

// TextOf is the text of a passing report: "ok", then a line "<key>: <value>" for each figure,
// every line ending in a line feed.
std::string TextOf(const Report& report);

// JSONOf is the report as one JSON object on one line, ended by a line feed: "ok" (true when
// there is no failure), the figures, then "failures" and "warnings" when there are any, each
// an array of objects with "error" and, when they are set, "path", "did_you_mean", "package"
// and "hint".
std::string JSONOf(const Report& report);

// FinishCheck prints `report` (an error is a report of that one failure) and returns when it
// passed, else ends the process with exit status 1. As text, warnings and failures go to
// standard error, one a line (a hint on the line after its failure), and a passing report's
// text to standard output; as JSON, the
// object goes to standard output and nothing to standard error.
void FinishCheck(const Result<Report>& report, Format format);

}  // namespace vorla::cmd

#endif  // VORLA_CMD_REPORT_H_
