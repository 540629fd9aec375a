// The harness of the drop-file reader tests.
#include "dropfile_run.h"

#include "door/fatal.h"
#include "platform/host/testing/testing.h"

namespace {

std::string Text(StrRef s) {
    return std::string(s.text, s.len);
}
std::string Flag(bool b) {
    return b ? "true" : "false";
}

// Every caller field that a reader may write, by its name.
std::map<std::string, std::string> CallerFields() {
    return {
        {"UserName", Text(Door.UserName)},
        {"Alias", Text(Door.Alias)},
        {"Location", Text(Door.Location)},
        {"PhoneNumber", Text(Door.PhoneNumber)},
        {"AnsiEnabled", Flag(Door.AnsiEnabled)},
        {"SecurityLevel", std::to_string(Door.SecurityLevel)},
        {"BaudRate", std::to_string(Door.BaudRate)},
        {"MinutesLeft", std::to_string(Door.MinutesLeft)},
        {"ComPort", std::to_string(Door.ComPort)},
        {"ErrorCorrected", Flag(Door.ErrorCorrected)},
        {"NodeNumber", std::to_string(Door.NodeNumber)},
    };
}

// The first screen row that is not blank, with its trailing blanks dropped.
std::string ReportRow() {
    std::vector<std::string> rows = ShownRows();
    return rows.empty() ? "" : rows.front();
}

// The same files with every CR LF line end written as a lone LF, as an editor
// on Unix saves them; the record files of PCBOARD.SYS are left as they are.
DropFiles WithUnixLineEnds(const DropFiles& files) {
    DropFiles converted;
    for (const auto& file : files) {
        std::string bytes = file.second;
        if (file.first != "PCBOARD.SYS" && file.first != "USERS") {
            for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos;) {
                bytes.erase(at, 1);
            }
        }
        converted.emplace_back(file.first, bytes);
    }
    return converted;
}

void CheckRow(void (*reader)(), const DropRow& row, const DropFiles& files) {
    TempDir dir;
    ReaderOutcome outcome = RunReader(dir, reader, files);
    std::map<std::string, std::string> fields = CallerFields();
    for (const std::string& expected : row.fields) {
        size_t equals = expected.find('=');
        std::string name = expected.substr(0, equals);
        ASSERT_EQ(fields.count(name), 1u) << "no field " << name;
        EXPECT_EQ(fields[name], expected.substr(equals + 1)) << name;
    }
    if (row.report == nullptr) {
        EXPECT_FALSE(outcome.ended) << outcome.report;
        EXPECT_EQ(outcome.report, "");
        EXPECT_EQ(outcome.beeps, 0);
    } else {
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, kExitFault);
        EXPECT_EQ(outcome.report, row.report);
        EXPECT_EQ(outcome.beeps, 2);
    }
}

}  // namespace

ReaderOutcome RunReader(const TempDir& dir, void (*reader)(), const DropFiles& files,
                        const char* dropFilePath, const std::function<void()>& prepare) {
    HostTest::Reset();
    if (prepare) prepare();
    Door.DropFilePath = dropFilePath;
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "sub");
    for (const auto& file : files) dir.Write("sub/" + file.first, file.second);

    ReaderOutcome outcome;
    outcome.exitCode = HostTest::RunToExit(reader);
    outcome.ended = outcome.exitCode != -1;
    outcome.report = ReportRow();
    outcome.beeps = HostTest::Beeps();
    return outcome;
}

// Each row runs as written, then with Unix line ends, which read the same.
void RunDropTable(void (*reader)(), std::initializer_list<DropRow> rows) {
    for (const DropRow& row : rows) {
        SCOPED_TRACE(row.name);
        CheckRow(reader, row, row.files);
        SCOPED_TRACE("with LF line ends");
        CheckRow(reader, row, WithUnixLineEnds(row.files));
    }
}

std::vector<std::string> With(std::vector<std::string> lines,
                              std::initializer_list<std::pair<int, std::string>> changes) {
    for (const auto& change : changes) lines.at(change.first - 1) = change.second;
    return lines;
}

std::vector<std::string> Cut(const std::vector<std::string>& lines, size_t count) {
    return std::vector<std::string>(lines.begin(), lines.begin() + count);
}
