#include "door/run_log.h"

#include "door/fatal.h"
#include "door/state.h"
#include "platform/services.h"
#include "platform/textwin.h"

namespace {

constexpr const char* kDefaultLog = "KESTOR.LOG";
constexpr const char* kLogOff = "OFF";

void AppendDigits(String& text, uint16_t value, uint8_t digits) {
    char out[5];
    for (uint8_t i = digits; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    }
    text.Append(StrRef(out, digits));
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
    AppendDigits(text, date.year, 4);
    text.Append('-');
    AppendDigits(text, date.month, 2);
    text.Append('-');
    AppendDigits(text, date.day, 2);
    text.Append(' ');
    AppendDigits(text, time.hour, 2);
    text.Append(':');
    AppendDigits(text, time.minute, 2);
    text.Append(':');
    AppendDigits(text, time.second, 2);
}

// The log's name; empty when it is off.
String LogName() {
    String name;
    GetEnv("KESTOR_LOG", name);
    if (name.Empty()) return String(kDefaultLog);
    if (StrEqual(UpperCase(name), kLogOff)) name.Clear();
    return name;
}

// The local screen shows the message with the square that begins the
// door's messages; the system's warnings without it.
void SayLogUnwritable(StrRef name) {
    String message("\xfe WARNING: Unable to write ");
    message.Append(name);
    message.Append('!');
    TextWriteLn(message);
    ReportWarning(StrRef(message.text + 2, message.len - 2));
}

}  // namespace

void LogDenial(StrRef reason) {
    Door.Denied = true;
    Door.DeniedReason = reason;
}

String RunLogLine(StrRef denied, StrRef fault) {
    String line;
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
    return line;
}

// The line and its end go out in one write, so that nodes that share the
// log never mix their lines; a line too long for it keeps its end.
void WriteRunLog(uint8_t exitCode, const char* pendingFault) {
    String fault;
    if (pendingFault != nullptr) {
        fault = pendingFault;
        if (fault.len >= 2 && fault.text[0] == '\xfe')
            fault = StrRef(fault.text + 2, fault.len - 2);
    } else if (exitCode == kExitFault) {
        DoorFaultText(fault);
        if (fault.Empty()) fault = "exit code 1";
    }
    if (!Door.Denied && fault.Empty()) return;
    const String name = LogName();
    if (name.Empty()) return;
    const StrRef lineEnd = SystemLineEnd();
    String line = RunLogLine(Door.Denied ? StrRef(Door.DeniedReason) : StrRef(), fault);
    line.Truncate(static_cast<uint8_t>(String::Capacity() - lineEnd.len));
    line.Append(lineEnd);
    if (FileAppend(name, line.text, line.len) != DosError::kNone) SayLogUnwritable(name);
}
