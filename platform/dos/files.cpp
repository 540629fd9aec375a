// Files, drives and directories through INT 21h. Every call returns the DOS
// error number: AX when DOS sets the carry flag, else 0.
#include "platform/dos/machine.h"

void ToAsciiz(StrRef text, char (&buffer)[256]) {
    for (uint8_t i = 0; i < text.len; ++i) buffer[i] = text.text[i];
    buffer[text.len] = 0;
}

namespace {

// A call whose DS:DX is an ASCIIZ name.
uint16_t NameCall(uint8_t function, uint8_t al, uint16_t cx, StrRef name, uint16_t& ax) {
    char z[256];
    ToAsciiz(name, z);
    IntRegs r = DosRegs(function, al);
    r.cx = cx;
    r.dx = NearOffset(z);
    uint16_t error = DosCall(r);
    ax = r.ax;
    return error;
}

// Read or write of count bytes at buffer: BX handle, CX count, DS:DX buffer.
uint16_t TransferCall(uint8_t function, int16_t handle, const void* buffer, uint16_t count,
                      uint16_t& done) {
    IntRegs r = DosRegs(function);
    r.bx = static_cast<uint16_t>(handle);
    r.cx = count;
    r.dx = NearOffset(buffer);
    uint16_t error = DosCall(r);
    done = error == DosError::kNone ? r.ax : 0;
    return error;
}

}  // namespace

uint16_t FileOpen(StrRef name, uint8_t mode, int16_t& handle) {
    uint16_t ax;
    uint16_t error = NameCall(DosFunction::kOpen, mode, 0, name, ax);
    handle = error == DosError::kNone ? static_cast<int16_t>(ax) : -1;
    return error;
}

uint16_t FileCreate(StrRef name, int16_t& handle) {
    uint16_t ax;
    uint16_t error = NameCall(DosFunction::kCreate, 0, kNormalAttributes, name, ax);
    handle = error == DosError::kNone ? static_cast<int16_t>(ax) : -1;
    return error;
}

uint16_t FileCreateNew(StrRef name, int16_t& handle) {
    uint16_t ax;
    uint16_t error = NameCall(DosFunction::kCreateNew, 0, kNormalAttributes, name, ax);
    handle = error == DosError::kNone ? static_cast<int16_t>(ax) : -1;
    return error;
}

uint16_t FileErase(StrRef name) {
    uint16_t ax;
    return NameCall(DosFunction::kErase, 0, 0, name, ax);
}

uint16_t FileClose(int16_t handle) {
    IntRegs r = DosRegs(DosFunction::kClose);
    r.bx = static_cast<uint16_t>(handle);
    return DosCall(r);
}

uint16_t FileRead(int16_t handle, void* buffer, uint16_t count, uint16_t& got) {
    return TransferCall(DosFunction::kRead, handle, buffer, count, got);
}

// A write of 0 bytes would make DOS cut the file at the current position;
// here it writes nothing and changes nothing, as on the host.
uint16_t FileWrite(int16_t handle, const void* buffer, uint16_t count, uint16_t& put) {
    put = 0;
    if (count == 0) return DosError::kNone;
    return TransferCall(DosFunction::kWrite, handle, buffer, count, put);
}

uint16_t FileSeek(int16_t handle, uint32_t offset) {
    IntRegs r = DosRegs(DosFunction::kSeek, kSeekFromStart);
    r.bx = static_cast<uint16_t>(handle);
    r.cx = static_cast<uint16_t>(offset >> 16);
    r.dx = static_cast<uint16_t>(offset);
    return DosCall(r);
}

uint8_t GetDrive() {
    IntRegs r = DosRegs(DosFunction::kGetDrive);
    DosCall(r);
    return LowByte(r.ax);
}

// DOS selects no drive that does not exist and reports no error for it, so
// the drive is read back.
uint16_t SetDrive(uint8_t drive) {
    IntRegs r = DosRegs(DosFunction::kSetDrive);
    r.dx = drive;
    DosCall(r);
    return GetDrive() == drive ? DosError::kNone : DosError::kInvalidDrive;
}

// DOS gives the path without drive and leading backslash.
uint16_t GetCurrentDir(String& path) {
    char buffer[kCurrentDirBytes];
    IntRegs r = DosRegs(DosFunction::kGetCurrentDir);
    r.dx = kDefaultDrive;
    r.si = NearOffset(buffer);
    path.Clear();
    uint16_t error = DosCall(r);
    if (error != DosError::kNone) return error;
    path.Append(static_cast<char>('A' + GetDrive()));
    path.Append(':');
    path.Append('\\');
    for (uint16_t i = 0; i < kCurrentDirBytes && buffer[i] != 0; ++i) path.Append(buffer[i]);
    return DosError::kNone;
}

uint16_t ChangeDir(StrRef path) {
    uint16_t ax;
    return NameCall(DosFunction::kChangeDir, 0, 0, path, ax);
}

namespace {

// DOS error numbers of the add to a file: another program has it open
// (where SHARE is loaded), and the file that was to be new exists.
constexpr uint16_t kSharingViolation = 32;
constexpr uint16_t kFileExists = 80;
// How long an add waits for another program's add to end: two seconds of
// BIOS ticks (about 18.2 a second).
constexpr uint16_t kShareWaitTicks = 36;

// Opens the file for the add, or creates it new; another program that
// creates it at the same moment makes this one open it. A sharing violation
// is waited out, as another node's add lasts a moment only.
uint16_t OpenForAppend(StrRef name, int16_t& handle) {
    const uint16_t start = BiosTicks();
    for (;;) {
        uint16_t ax;
        uint16_t error = NameCall(DosFunction::kOpen, kOpenWriteDenyWrite, 0, name, ax);
        if (error == DosError::kFileNotFound) {
            error = NameCall(DosFunction::kCreateNew, 0, kNormalAttributes, name, ax);
            if (error == kFileExists) continue;
        }
        if (error == DosError::kNone) {
            handle = static_cast<int16_t>(ax);
            return error;
        }
        if (error != kSharingViolation ||
            static_cast<uint16_t>(BiosTicks() - start) >= kShareWaitTicks) {
            return error;
        }
    }
}

}  // namespace

// A device name (PRN) takes the bytes as DOS gives them to it: on DOS the
// log may go to the printer.
uint16_t FileAppend(StrRef name, const void* buffer, uint16_t count) {
    int16_t handle;
    uint16_t error = OpenForAppend(name, handle);
    if (error != DosError::kNone) return error;
    IntRegs r = DosRegs(DosFunction::kSeek, kSeekFromEnd);
    r.bx = static_cast<uint16_t>(handle);
    error = DosCall(r);
    uint16_t put = 0;
    if (error == DosError::kNone) {
        error = TransferCall(DosFunction::kWrite, handle, buffer, count, put);
    }
    if (error == DosError::kNone && put != count) error = DosError::kWriteFault;
    uint16_t closeError = FileClose(handle);
    return error != DosError::kNone ? error : closeError;
}

void WriteStandardOutput(StrRef text) {
    uint16_t put;
    FileWrite(static_cast<int16_t>(kStandardOutput), text.text, text.len, put);
}

StrRef SystemLineEnd() {
    return "\r\n";
}
