/*
 * Turns the outcome of a check into text or one JSON object, and ends the process when the check
 * failed. AddUnknown adds failures or warnings to a report and FailureOf makes a failure of an
 * error; FinishCheck takes either outcome and picks the form by the Format that the flag set. The
 * JSON is appended piece by piece to a string, so its members come in the order of the code.
 */
#include "cmd/report.h"

#include <iostream>
#include <memory>
#include <utility>

#include "cmd/execute.h"
#include "platform/encoding/ascii.h"
#include "platform/encoding/quote.h"
#include "platform/json/json.h"

namespace vorla::cmd {
namespace {

inline constexpr errors::Def errBadFormat{"format must be text or json"};

// lineOf is a failure as the text form writes it.
std::string lineOf(const Failure& f) {
  // The package is not part of this form; only the JSON form writes it. A hint starts a line of
  // its own, and the caller adds the last line feed.
  std::string line = f.Error;
  if (!f.Path.empty()) {
    line.append(" ").append(encoding::Quote(f.Path));
  }
  if (!f.DidYouMean.empty()) {
    line.append(": did you mean ").append(encoding::Quote(f.DidYouMean)).append("?");
  }
  if (!f.Hint.empty()) {
    line.append("\n").append(f.Hint);
  }
  return line;
}

// The comma comes first without a check, so the object in `out` must already hold a member;
// appendFailures writes "error" before it calls this.
void appendMember(std::string& out, std::string_view key, std::string_view value) {
  out.push_back(',');
  json::AppendString(out, key);
  out.push_back(':');
  json::AppendString(out, value);
}

// An empty list leaves out the key as well, so a reader must take a missing "warnings" to mean
// none.
void appendFailures(std::string& out, std::string_view key, const std::vector<Failure>& all) {
  if (all.empty()) {
    return;
  }
  out.push_back(',');
  json::AppendString(out, key);
  out.append(":[");
  for (size_t i = 0; i < all.size(); i++) {
    const Failure& f = all[i];
    out.append(i == 0 ? "{" : ",{");
    json::AppendString(out, "error");
    out.push_back(':');
    json::AppendString(out, f.Error);
    for (const auto& [name, value] :
         {std::pair<std::string_view, const std::string&>{"path", f.Path},
          {"did_you_mean", f.DidYouMean},
          {"package", f.Package},
          {"hint", f.Hint}}) {
      if (!value.empty()) {
        appendMember(out, name, value);
      }
    }
    out.push_back('}');
  }
  out.push_back(']');
}

}  // namespace

Failure FailureOf(const Error& err, std::string hint) {
  return {err.Message(), {}, {}, {}, std::move(hint)};
}

std::string Format::String() const { return v_ == kJSON ? "json" : "text"; }

Status Format::Set(std::string_view text) {
  // Letter case does not matter: "JSON" selects kJSON. Any other text returns before
  // SetOutOfMemoryJSON and leaves the value as it was.
  const std::string lower = encoding::ToLowerASCII(text);
  if (lower == "text") {
    v_ = kText;
  } else if (lower == "json") {
    v_ = kJSON;
  } else {
    return errBadFormat;
  }
  SetOutOfMemoryJSON(v_ == kJSON);
  return errors::Ok();
}

Format& AddFormatFlag(cli::Command& cmd) {
  return cmd.Flags().Var(Format(), "format", "text, or json for one JSON object");
}

cli::BoolValue& AddAllowUnknownFlag(cli::Command& cmd) {
  return cmd.Flags().Bool("allow-unknown", false,
                          "warn of members the schema does not know rather than fail");
}

void AddUnknown(Report& report, const std::vector<json::UnknownMember>& unknown, bool allow) {
  for (const json::UnknownMember& u : unknown) {
    (allow ? report.Warnings : report.Failures)
        .push_back({"unknown member", u.Path, u.DidYouMean, {}, {}});
  }
}

// Writes "ok" without looking at the failures, so it is only for a report that has none;
// FinishCheck calls it after that test.
std::string TextOf(const Report& report) {
  std::string out = "ok\n";
  for (const Figure& f : report.Figures) {
    out.append(f.Key).append(": ").append(f.Value).append("\n");
  }
  return out;
}

std::string JSONOf(const Report& report) {
  std::string out = report.Failures.empty() ? R"({"ok":true)" : R"({"ok":false)";
  for (const Figure& f : report.Figures) {
    out.push_back(',');
    json::AppendString(out, f.Key);
    out.push_back(':');
    // A number goes in exactly as it stands, so its Value must already be valid JSON: Key "count"
    // with Value "3" gives "count":3, and without Number "count":"3".
    if (f.Number) {
      out.append(f.Value);
    } else {
      json::AppendString(out, f.Value);
    }
  }
  appendFailures(out, "failures", report.Failures);
  appendFailures(out, "warnings", report.Warnings);
  out.append("}\n");
  return out;
}

void FinishCheck(const Result<Report>& result, Format format) {
  // Declared outside the branch because `report` below may refer to it until the function ends.
  Report failed;
  if (!result.ok()) {
    failed.Failures.push_back(FailureOf(result.error()));
  }
  const Report& report = result.ok() ? *result : failed;
  if (format.Get() == Format::kJSON) {
    PrintReportOrExit(JSONOf(report));
    if (!report.Failures.empty()) {
      ExitFailure();
    }
    return;
  }
  std::string err;
  for (const Failure& w : report.Warnings) {
    err.append("warning: ").append(lineOf(w)).append("\n");
  }
  for (const Failure& f : report.Failures) {
    err.append(lineOf(f)).append("\n");
  }
  std::cerr << err << std::flush;
  if (!report.Failures.empty()) {
    ExitFailure();
  }
  PrintReportOrExit(TextOf(report));
}

}  // namespace vorla::cmd
