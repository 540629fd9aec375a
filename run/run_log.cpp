#include "run/run_log.h"

#include "door/fatal.h"
#include "door/state.h"
#include "platform/services.h"
#include "platform/textwin.h"

namespace {

constexpr const char* kDefaultLog = "KESTOR.LOG";

// The digits of value, as many as the field has, into the field that ends
// before end.
void PutDigits(char* end, uint16_t value, uint8_t digits) {
    while (digits-- > 0) {
        *--end = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    }
}

// The date is read on both sides of the time, so that a run at midnight
// does not put the new day's date to the old day's time.
void AppendDateAndTime(String& text) {
    Date date;
    Date after;
    TimeOfDay time;
    GetDate(date);
    GetTimeOfDay(time);
    GetDate(after);
    if (after.day != date.day) {
        date = after;
        GetTimeOfDay(time);
    }
    char stamp[] = "0000-00-00 00:00:00";
    PutDigits(stamp + 4, date.year, 4);
    PutDigits(stamp + 7, date.month, 2);
    PutDigits(stamp + 10, date.day, 2);
    PutDigits(stamp + 13, time.hour, 2);
    PutDigits(stamp + 16, time.minute, 2);
    PutDigits(stamp + 19, time.second, 2);
    text.Append(stamp);
}

// The message of the fault the run ends at, without the square that begins
// it on the screen; empty when it ends at none.
StrRef EndingFault(uint8_t exitCode, const char* pendingFault) {
    if (pendingFault != nullptr) return WithoutSquare(pendingFault);
    if (exitCode != kExitFault) return StrRef();
    const StrRef fault = DoorFaultText();
    return fault.len > 0 ? fault : StrRef("exit code 1");
}

// The log's name, empty when it is off.
void GetLogName(String& name) {
    GetEnv("KESTOR_LOG", name);
    if (name.Empty()) name = kDefaultLog;
    if (StrEqual(name, "off") || StrEqual(name, "OFF")) name.Clear();
}

// Appends the run's line, as the log takes it, without its line end: denied
// and fault are empty when the run did not deny or did not end at a fault.
void AppendRunLogLine(String& line, StrRef denied, StrRef fault) {
    AppendDateAndTime(line);
    line.Append(" node ");
    line.Append(DecimalText(Door.NodeNumber));
    line.Append(" \"");
    line.Append(Door.UserName);
    line.Append('"');
    if (denied.len > 0) {
        line.Append(" denied: ");
        line.Append(denied);
    }
    if (fault.len > 0) {
        line.Append(denied.len > 0 ? "; fault: " : " fault: ");
        line.Append(fault);
    }
}

}  // namespace

void LogDenial(StrRef reason) {
    Door.DeniedReason = reason;
}

// The line and its end go out in one write, so that nodes that share the
// log never mix their lines; a line too long for it keeps its end. The
// local screen shows the word that the log cannot be written with the
// square that begins the door's messages, the system's warnings without.
void WriteRunLog(uint8_t exitCode, const char* pendingFault) {
    const StrRef fault = EndingFault(exitCode, pendingFault);
    if (Door.DeniedReason.len == 0 && fault.len == 0) return;
    String name;
    GetLogName(name);
    if (name.Empty()) return;
    const StrRef lineEnd = SystemLineEnd();
    String line;
    AppendRunLogLine(line, Door.DeniedReason, fault);
    line.Truncate(static_cast<uint8_t>(String::Capacity() - lineEnd.len));
    line.Append(lineEnd);
    if (FileAppend(name, line.text, line.len) == DosError::kNone) return;
    line = "\xfe WARNING: Unable to write ";
    line.Append(name);
    line.Append('!');
    TextWriteLn(line);
    ReportWarning(WithoutSquare(line));
}
