// DOS files, drives and directories on the host file system.
#include "platform/host/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <vector>

#include "platform/host/host.h"
#include "platform/services.h"

namespace {

constexpr int kDrives = 26;
constexpr uint8_t kDriveC = 2;

bool drivesLoaded = false;
std::string driveRoot[kDrives];  // empty: the drive is not mapped
std::string driveDir[kDrives];   // current directory of a drive not current
uint8_t currentDrive = kDriveC;
// What the door has read of an open file ahead of its requests: a text
// file asks for 128 bytes at a time, and one system call for each would be
// most of the cost of reading a long list. The buffer is mapped at the
// first read and unmapped at the close, so that a file only written never
// has one and a door waiting after its reads holds none.
constexpr size_t kReadAhead = 64 * 1024;

struct Unmap {
    void operator()(uint8_t* data) const { munmap(data, kReadAhead); }
};

struct ReadAhead {
    std::unique_ptr<uint8_t, Unmap> data;
    size_t pos = 0;   // next byte the door has not taken
    size_t fill = 0;  // bytes read into data
};
std::map<int, ReadAhead> openFiles;
// The host paths DOS names were mapped to lately, for messages about a file;
// a handful of names is all a run uses, so the map is simply started anew
// when it grows.
std::map<std::string, std::string> mappedPaths;
constexpr size_t kMappedPathsKept = 32;

std::string ToString(StrRef text) {
    return std::string(text.text, text.len);
}

void Assign(String& target, const std::string& text) {
    target = StrRef(text.data(), static_cast<uint8_t>(text.size() > 255 ? 255 : text.size()));
}

// DOS error numbers of host errors, other for anything not listed.
uint16_t DosErrorOf(int error, uint16_t other) {
    struct ErrnoAnswer {
        int error;
        uint16_t dos;
    };
    static constexpr ErrnoAnswer kAnswers[] = {
        {ENOENT, DosError::kFileNotFound},       {ENOTDIR, DosError::kPathNotFound},
        {ENAMETOOLONG, DosError::kPathNotFound}, {EACCES, DosError::kAccessDenied},
        {EPERM, DosError::kAccessDenied},        {EISDIR, DosError::kAccessDenied},
        {EROFS, DosError::kAccessDenied},        {ETXTBSY, DosError::kAccessDenied},
        {EBADF, DosError::kInvalidHandle},       {EMFILE, DosError::kTooManyOpenFiles},
        {ENFILE, DosError::kTooManyOpenFiles},   {EEXIST, DosError::kFileExists},
        {ELOOP, DosError::kAccessDenied},
    };
    for (const ErrnoAnswer& answer : kAnswers) {
        if (answer.error == error) return answer.dos;
    }
    return other;
}

bool Stat(const std::string& path, struct stat& info) {
    return stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return Stat(path, info) && S_ISDIR(info.st_mode);
}

std::string Join(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

std::string Parent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string CurrentDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
}

// True when path is root or lies below it.
bool Inside(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}

// The drive whose directory holds path, the current drive first, then the
// one with the longest directory; -1 when none does.
int DriveHolding(const std::string& path) {
    if (!driveRoot[currentDrive].empty() && Inside(path, driveRoot[currentDrive])) {
        return currentDrive;
    }
    int best = -1;
    for (int drive = 0; drive < kDrives; ++drive) {
        if (driveRoot[drive].empty() || !Inside(path, driveRoot[drive])) continue;
        if (best < 0 || driveRoot[drive].size() > driveRoot[best].size()) best = drive;
    }
    return best;
}

// The entry of directory whose name equals name but for letter case (the
// first in byte order when several do); empty when none does.
std::string FindCaseless(const std::string& directory, const std::string& name) {
    std::string found;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return found;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) != 0) continue;
        if (found.empty() || found > entry->d_name) found = entry->d_name;
    }
    closedir(dir);
    return found;
}

std::string NormalisedRoot(std::string root) {
    if (root.empty()) return root;
    if (root[0] != '/') root = Join(CurrentDirectory(), root);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

void EnsureDrives() {
    if (!drivesLoaded) Host::LoadDriveMapFromEnvironment();
}

// The current directory of a drive as a host path.
std::string DriveDirectory(int drive) {
    if (drive == currentDrive) return CurrentDirectory();
    return driveDir[drive].empty() ? driveRoot[drive] : driveDir[drive];
}

int DriveLetterOf(const std::string& name) {
    if (name.size() < 2 || name[1] != ':') return -1;
    char letter = name[0];
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

bool ReadOnly(const struct stat& info) {
    return (info.st_mode & S_IWUSR) == 0;
}

// A directory without the owner's write permission is a write-protected
// disk: no file in it is created, written or erased, even when the door runs
// as root.
bool InReadOnlyDirectory(const std::string& path) {
    struct stat info;
    return Stat(Parent(path), info) && ReadOnly(info);
}

// DOS names in any letter case are the same name, and messages give them in
// capitals.
std::string UpperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void RememberMapping(const std::string& dosName, const std::string& hostPath) {
    if (mappedPaths.size() >= kMappedPathsKept) mappedPaths.clear();
    mappedPaths[UpperAscii(dosName)] = hostPath;
}

bool Ours(int16_t handle) {
    return openFiles.count(handle) != 0;
}

ReadAhead* AheadOf(int16_t handle) {
    auto file = openFiles.find(handle);
    return file != openFiles.end() ? &file->second : nullptr;
}

// Reads the next part of the file into its read-ahead, none at the end.
uint16_t Refill(int16_t handle, ReadAhead& ahead) {
    ahead.pos = ahead.fill = 0;
    if (!ahead.data) {
        void* data =
            mmap(nullptr, kReadAhead, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED) return DosError::kReadFault;
        ahead.data.reset(static_cast<uint8_t*>(data));
    }
    ssize_t n;
    while ((n = read(handle, ahead.data.get(), kReadAhead)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        return errno == EBADF ? DosError::kAccessDenied : DosErrorOf(errno, DosError::kReadFault);
    ahead.fill = static_cast<size_t>(n);
    return DosError::kNone;
}

// Puts the file's position back where the door's reads have come to and
// drops the read-ahead; false when the position cannot be set.
bool GiveBackAhead(int16_t handle, ReadAhead& ahead) {
    const off_t unread = static_cast<off_t>(ahead.fill - ahead.pos);
    ahead.pos = ahead.fill = 0;
    return unread == 0 || lseek(handle, -unread, SEEK_CUR) >= 0;
}

// The DOS read-only attribute is the owner's missing write permission, so
// that the door sees a read-only file as DOS would even when run as root.
uint16_t CheckWritable(const std::string& path) {
    if (InReadOnlyDirectory(path)) return DosError::kAccessDenied;
    struct stat info;
    if (!Stat(path, info)) return DosError::kNone;
    if (!S_ISREG(info.st_mode) || ReadOnly(info)) return DosError::kAccessDenied;
    return DosError::kNone;
}

// Only regular files open: a FIFO, a device or a directory under a DOS name
// is no file the door can read to its end. The open does not wait (a FIFO
// without a writer would hold it for good; on a regular file the flag
// changes nothing), and what was opened is checked, as the name may have
// changed since it was looked at.
uint16_t OpenMapped(const std::string& path, int flags, int16_t& handle) {
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return DosErrorOf(errno, DosError::kAccessDenied);
    struct stat info;
    uint16_t error = DosError::kNone;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) error = DosError::kAccessDenied;
    if (error == DosError::kNone && fd > INT16_MAX) error = DosError::kTooManyOpenFiles;
    if (error != DosError::kNone) {
        close(fd);
        return error;
    }
    handle = static_cast<int16_t>(fd);
    openFiles[fd] = ReadAhead();
    return DosError::kNone;
}

}  // namespace

namespace Host {

uint16_t MapDosPath(const std::string& dosName, std::string& hostPath) {
    EnsureDrives();
    std::string name = dosName;
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    int drive = DriveLetterOf(name);
    std::string clampRoot;
    std::string path;
    if (drive >= 0) {
        name.erase(0, 2);
        if (driveRoot[drive].empty()) {
            hostPath = name;
            RememberMapping(dosName, "drive " + dosName.substr(0, 2) + " is not in KESTOR_DRIVES");
            return DosError::kPathNotFound;
        }
        clampRoot = driveRoot[drive];
        path = !name.empty() && name[0] == '/' ? clampRoot : DriveDirectory(drive);
    } else {
        path = CurrentDirectory();
        int holding = DriveHolding(path);
        clampRoot = holding >= 0 ? driveRoot[holding] : "/";
        if (!name.empty() && name[0] == '/') path = clampRoot = driveRoot[currentDrive];
    }

    // DOS ignores blanks at the end of a component ("C:\BBS \DOOR.SYS ").
    std::vector<std::string> components;
    for (size_t start = 0; start <= name.size();) {
        size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        size_t end = slash;
        while (end > start && name[end - 1] == ' ') --end;
        components.push_back(name.substr(start, end - start));
        start = slash + 1;
    }

    uint16_t error = DosError::kNone;
    for (const std::string& component : components) {
        if (component.empty() || component == ".") continue;
        if (!IsDirectory(path)) error = DosError::kPathNotFound;
        if (component == "..") {
            if (path != clampRoot) path = Parent(path);
            continue;
        }
        std::string candidate = Join(path, component);
        struct stat info;
        if (!Stat(candidate, info)) {
            std::string match = FindCaseless(path, component);
            if (!match.empty()) candidate = Join(path, match);
        }
        path = candidate;
    }
    hostPath = path;
    RememberMapping(dosName, path);
    return error;
}

std::string MappedPathNamedIn(const std::string& text) {
    const std::string upper = UpperAscii(text);
    const std::pair<const std::string, std::string>* named = nullptr;
    for (const auto& mapping : mappedPaths) {
        if (mapping.first.empty() || upper.find(mapping.first) == std::string::npos) continue;
        if (named == nullptr || mapping.first.size() > named->first.size()) named = &mapping;
    }
    return named != nullptr ? named->second : std::string();
}

std::string SetDriveMap(const std::string& drives) {
    for (int drive = 0; drive < kDrives; ++drive) {
        driveRoot[drive].clear();
        driveDir[drive].clear();
    }
    driveRoot[kDriveC] = "/";
    std::string wrong;
    for (size_t start = 0; start < drives.size();) {
        size_t comma = drives.find(',', start);
        if (comma == std::string::npos) comma = drives.size();
        std::string entry = drives.substr(start, comma - start);
        start = comma + 1;
        int drive =
            entry.size() >= 3 && entry[1] == '=' ? DriveLetterOf(entry.substr(0, 1) + ":") : -1;
        if (drive >= 0) {
            driveRoot[drive] = NormalisedRoot(entry.substr(2));
        } else if (!entry.empty() && wrong.empty()) {
            wrong = "'" + entry + "' is no drive=directory pair (such as C=/srv/bbs,D=/mnt/files)";
        }
    }
    drivesLoaded = true;
    currentDrive = kDriveC;
    int holding = DriveHolding(CurrentDirectory());
    if (holding >= 0) currentDrive = static_cast<uint8_t>(holding);
    return wrong;
}

void LoadDriveMapFromEnvironment() {
    const char* drives = getenv("KESTOR_DRIVES");
    std::string wrong = SetDriveMap(drives != nullptr ? drives : "");
    if (!wrong.empty()) StartFault("KESTOR_DRIVES: " + wrong);
}

void CloseAllFiles() {
    for (const auto& file : openFiles) close(file.first);
    openFiles.clear();
}

}  // namespace Host

uint16_t FileOpen(StrRef name, uint8_t mode, int16_t& handle) {
    static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (mode > FileMode::kReadWrite) return DosError::kInvalidAccessCode;
    std::string path;
    uint16_t error = Host::MapDosPath(ToString(name), path);
    if (error != DosError::kNone) return error;
    struct stat info;
    if (!Stat(path, info)) return DosErrorOf(errno, DosError::kFileNotFound);
    if (!S_ISREG(info.st_mode)) return DosError::kAccessDenied;
    if (mode != FileMode::kRead && (ReadOnly(info) || InReadOnlyDirectory(path))) {
        return DosError::kAccessDenied;
    }
    return OpenMapped(path, kFlags[mode], handle);
}

// Neither create writes through a symbolic link: the door writes nowhere
// but where its names say.
uint16_t FileCreate(StrRef name, int16_t& handle) {
    std::string path;
    uint16_t error = Host::MapDosPath(ToString(name), path);
    if (error == DosError::kNone) error = CheckWritable(path);
    if (error != DosError::kNone) return error;
    error = OpenMapped(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, handle);
    return error == DosError::kFileNotFound ? DosError::kPathNotFound : error;
}

uint16_t FileCreateNew(StrRef name, int16_t& handle) {
    std::string path;
    uint16_t error = Host::MapDosPath(ToString(name), path);
    if (error == DosError::kNone && InReadOnlyDirectory(path)) error = DosError::kAccessDenied;
    if (error != DosError::kNone) return error;
    error = OpenMapped(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
    return error == DosError::kFileNotFound ? DosError::kPathNotFound : error;
}

uint16_t FileClose(int16_t handle) {
    if (!Ours(handle)) return DosError::kInvalidHandle;
    openFiles.erase(handle);
    return close(handle) == 0 ? DosError::kNone : DosErrorOf(errno, DosError::kAccessDenied);
}

// The request is served from the file's read-ahead, which is filled anew
// whenever the door has taken all of it; a short count is the end of the
// file, as on DOS.
uint16_t FileRead(int16_t handle, void* buffer, uint16_t count, uint16_t& got) {
    got = 0;
    ReadAhead* ahead = AheadOf(handle);
    if (ahead == nullptr) return DosError::kInvalidHandle;
    while (got < count) {
        if (ahead->pos == ahead->fill) {
            uint16_t error = Refill(handle, *ahead);
            if (error != DosError::kNone) return error;
            if (ahead->fill == 0) break;
        }
        size_t n = ahead->fill - ahead->pos;
        if (n > static_cast<size_t>(count - got)) n = count - got;
        memcpy(static_cast<uint8_t*>(buffer) + got, ahead->data.get() + ahead->pos, n);
        ahead->pos += n;
        got = static_cast<uint16_t>(got + n);
    }
    return DosError::kNone;
}

// A full disk gives a short count without an error, as on DOS. The write
// goes where the door's reads have come to, not where the read-ahead has.
uint16_t FileWrite(int16_t handle, const void* buffer, uint16_t count, uint16_t& put) {
    put = 0;
    ReadAhead* ahead = AheadOf(handle);
    if (ahead == nullptr) return DosError::kInvalidHandle;
    if (!GiveBackAhead(handle, *ahead)) return DosErrorOf(errno, DosError::kWriteFault);
    while (put < count) {
        ssize_t n = write(handle, static_cast<const uint8_t*>(buffer) + put, count - put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) break;
        if (n < 0)
            return errno == EBADF ? DosError::kAccessDenied
                                  : DosErrorOf(errno, DosError::kWriteFault);
        put = static_cast<uint16_t>(put + n);
    }
    return DosError::kNone;
}

uint16_t FileSeek(int16_t handle, uint32_t offset) {
    ReadAhead* ahead = AheadOf(handle);
    if (ahead == nullptr) return DosError::kInvalidHandle;
    ahead->pos = ahead->fill = 0;
    if (lseek(handle, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return DosErrorOf(errno, DosError::kInvalidHandle);
    }
    return DosError::kNone;
}

uint16_t FileErase(StrRef name) {
    std::string path;
    uint16_t error = Host::MapDosPath(ToString(name), path);
    if (error != DosError::kNone) return error;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return DosErrorOf(errno, DosError::kFileNotFound);
    if (S_ISDIR(info.st_mode) || ReadOnly(info) || InReadOnlyDirectory(path)) {
        return DosError::kAccessDenied;
    }
    if (unlink(path.c_str()) != 0) return DosErrorOf(errno, DosError::kAccessDenied);
    return DosError::kNone;
}

uint8_t GetDrive() {
    EnsureDrives();
    return currentDrive;
}

uint16_t SetDrive(uint8_t drive) {
    EnsureDrives();
    if (drive >= kDrives || driveRoot[drive].empty()) return DosError::kInvalidDrive;
    if (drive == currentDrive) return DosError::kNone;
    std::string left = CurrentDirectory();
    std::string target = DriveDirectory(drive);
    if (chdir(target.c_str()) != 0 && chdir(driveRoot[drive].c_str()) != 0) {
        return DosError::kInvalidDrive;
    }
    driveDir[currentDrive] = left;
    driveDir[drive].clear();
    currentDrive = drive;
    return DosError::kNone;
}

// The real names of the directories, with the letter of the drive that
// holds the current directory; a directory outside every drive is given in
// full on the current drive.
uint16_t GetCurrentDir(String& path) {
    EnsureDrives();
    std::string cwd = CurrentDirectory();
    int drive = DriveHolding(cwd);
    std::string below = cwd;
    if (drive >= 0) {
        below = driveRoot[drive] == "/" ? cwd : cwd.substr(driveRoot[drive].size());
    } else {
        drive = currentDrive;
    }
    std::string text = std::string(1, static_cast<char>('A' + drive)) + ":";
    text += below.empty() ? "/" : below;
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    Assign(path, text);
    return DosError::kNone;
}

// A path on another drive changes that drive's current directory only, as
// DOS does.
uint16_t ChangeDir(StrRef path) {
    if (path.len == 0) return DosError::kPathNotFound;
    std::string name = ToString(path);
    std::string target;
    uint16_t error = Host::MapDosPath(name, target);
    if (error != DosError::kNone || !IsDirectory(target)) return DosError::kPathNotFound;
    int drive = DriveLetterOf(name);
    if (drive >= 0 && drive != currentDrive) {
        driveDir[drive] = target;
        return DosError::kNone;
    }
    return chdir(target.c_str()) == 0 ? DosError::kNone : DosError::kPathNotFound;
}

// O_APPEND makes each write land whole at the end, whoever else adds to the
// file; O_NOFOLLOW keeps a symbolic link planted under the name from
// leading the write elsewhere. The file is opened only as a plain one.
uint16_t FileAppend(StrRef name, const void* buffer, uint16_t count) {
    std::string path;
    uint16_t error = Host::MapDosPath(ToString(name), path);
    if (error == DosError::kNone) error = CheckWritable(path);
    if (error != DosError::kNone) return error;
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0666);
    if (fd < 0) return DosErrorOf(errno, DosError::kAccessDenied);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return DosError::kAccessDenied;
    }
    ssize_t put = count == 0 ? 0 : write(fd, buffer, count);
    error = put == count ? DosError::kNone : DosErrorOf(errno, DosError::kWriteFault);
    if (close(fd) != 0 && error == DosError::kNone) error = DosError::kWriteFault;
    return error;
}

void WriteStandardOutput(StrRef text) {
    fwrite(text.text, 1, text.len, stdout);
}

StrRef SystemLineEnd() {
    return "\n";
}
