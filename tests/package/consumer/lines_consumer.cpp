// Folds lines held in memory on the line engine, as a client of metricstypes::lines does.
#include <metricstypes/line_fold.hpp>
#include <metricstypes/lines.hpp>

#include <iostream>
#include <string>
#include <string_view>

namespace {

// Prints the report of each bad line.
class Reports final : public metricstypes::LineObserver {
 public:
  // Prints only lines that came with a decode report, naming the source and line number, and
  // returns true for every line whatever its outcome.
  bool see(std::string_view source, const metricstypes::Line& line, metricstypes::LineOutcome,
           const metricstypes::DecodeError* report) override {
    if (report != nullptr)
      std::cout << source << ':' << line.number << ": " << report->what() << '\n';
    return true;
  }
};

}  // namespace

int main() {
  // Group a gets interval numbers 2 then 1, the second line is empty, and the last line has a k
  // but no i member.
  const std::string text =
      "{\"k\":\"a\",\"i\":{\"intervalNumber\":2,\"durationMs\":7}}\n"
      "\n"
      "{\"k\":\"a\",\"i\":{\"intervalNumber\":1,\"durationMs\":5}}\n"
      "{\"k\":\"b\"}\n";
  metricstypes::LineFoldSettings settings;
  // Each line's record is taken from member i and its group from member k.
  settings.record = "/i";
  settings.groupBy = "/k";
  settings.exact = true;
  metricstypes::LineFold fold(settings);
  metricstypes::TextLines lines(text, "calls.jsonl");
  Reports reports;
  const metricstypes::LineCounts counts = metricstypes::LineEngine(2).run(lines, fold, reports);
  std::cout << "good=" << counts.good << " bad=" << counts.bad << " empty=" << counts.empty << '\n';
  const std::string output = fold.output();
  // Cuts the output before its ",\"total\"" part; if find returns npos, substr keeps the whole
  // output.
  std::cout << output.substr(0, output.find(",\"total\"")) << '\n';
}
