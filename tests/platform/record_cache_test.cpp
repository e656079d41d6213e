#include "platform/record_cache.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>
#include <thread>

#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/fake/faulty_file_system.h"

namespace fm {
namespace {

using test::Bytes;
using test::ErrorOf;

// What reached the file system beneath, in order: each write with its
// bytes cut into records, and every lock, unlock, sync, close, rename and
// flush; and how many requests it took.
struct Log {
  std::vector<std::string> events;
  int reads = 0, writes = 0, lengths = 0;
  std::int64_t bytesRead = 0;
};

class RecordedFile : public RecordFile {
 public:
  RecordedFile(std::unique_ptr<RecordFile> real, std::string name, Log& log)
      : real_(std::move(real)), name_(std::move(name)), log_(log) {}
  int RecordLength() const override { return real_->RecordLength(); }
  std::int64_t ByteLength() override {
    ++log_.lengths;
    return real_->ByteLength();
  }
  std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> bytes) override {
    ++log_.reads;
    const std::size_t got = real_->ReadAt(offset, bytes);
    log_.bytesRead += static_cast<std::int64_t>(got);
    return got;
  }
  std::size_t WriteAt(std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    const std::size_t put = real_->WriteAt(offset, bytes);
    ++log_.writes;
    // Cut at the records' boundaries, so that a run reads as its records.
    const std::int64_t length = RecordLength();
    for (std::int64_t at = offset, end = offset + static_cast<std::int64_t>(put); at < end;) {
      const std::int64_t next = std::min(end, (at / length + 1) * length);
      const auto piece =
          bytes.subspan(static_cast<std::size_t>(at - offset), static_cast<std::size_t>(next - at));
      log_.events.push_back(name_ + " @" + std::to_string(at) + " " +
                            std::string(piece.begin(), piece.end()));
      at = next;
    }
    return put;
  }
  void LockRecord(std::int64_t n) override {
    Note("lock " + std::to_string(n)), real_->LockRecord(n);
  }
  void UnlockRecord(std::int64_t n) override {
    Note("unlock " + std::to_string(n)), real_->UnlockRecord(n);
  }
  void LockWhole() override { Note("lock"), real_->LockWhole(); }
  void UnlockWhole() override { Note("unlock"), real_->UnlockWhole(); }
  bool LetOthersIn() override { return Note("let others in"), real_->LetOthersIn(); }
  std::string SoleOpenUnproved() const override { return real_->SoleOpenUnproved(); }
  void ProveAlone() override { real_->ProveAlone(); }
  void LockWholeShared() override { Note("lock shared"), real_->LockWholeShared(); }
  void Sync() override { Note("sync"), real_->Sync(); }
  void Close() override { Note("close"), real_->Close(); }

 private:
  void Note(const std::string& what) { log_.events.push_back(name_ + " " + what); }
  std::unique_ptr<RecordFile> real_;
  std::string name_;
  Log& log_;
};

class Recorder : public FileSystem {
 public:
  explicit Recorder(FileSystem& real) : real_(real) {}
  Log log;

  std::unique_ptr<RecordFile> Open(const std::string& name, int recordLength, ShareMode mode,
                                   bool keepAcrossExec) override {
    log.events.push_back("open " + name);
    return std::make_unique<RecordedFile>(real_.Open(name, recordLength, mode, keepAcrossExec),
                                          name, log);
  }
  bool Exists(const std::string& name) override { return real_.Exists(name); }
  std::int64_t Length(const std::string& name) override { return real_.Length(name); }
  void Rename(const std::string& from, const std::string& to) override {
    log.events.push_back("rename " + from + " " + to);
    real_.Rename(from, to);
  }
  void Replace(const std::string& from, const std::string& to) override {
    log.events.push_back("replace " + to + " " + from);
    real_.Replace(from, to);
  }
  void Delete(const std::string& name) override {
    log.events.push_back("delete " + name);
    real_.Delete(name);
  }
  std::vector<std::string> Find(const std::string& pattern) override { return real_.Find(pattern); }
  std::vector<FoundLink> FindLinks(const std::string& pattern) override {
    return real_.FindLinks(pattern);
  }
  void Empty(const std::string& name) override { real_.Empty(name); }
  void WriteWhole(const std::string& name, std::span<const std::uint8_t> bytes) override {
    log.events.push_back("write whole " + name);
    real_.WriteWhole(name, bytes);
  }
  std::vector<std::uint8_t> ReadWhole(const std::string& name) override {
    return real_.ReadWhole(name);
  }
  void SyncAll() override {
    log.events.push_back("sync all");
    real_.SyncAll();
  }
  void MakeFolder(const std::string& name) override { real_.MakeFolder(name); }
  std::filesystem::path HostPath(const std::string& name) override { return real_.HostPath(name); }

 private:
  FileSystem& real_;
};

Bytes Record(char c) {
  return Bytes(4, static_cast<std::uint8_t>(c));
}

class RecordCacheTest : public ::testing::Test {
 protected:
  void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  test::TestRun t;
  FileSystem& fs = t.files;  // the cache over the host's files
};

TEST_F(RecordCacheTest, WritesHeldBackReachOtherOpensByTheUnlockAndReadBackAtOnce) {
  auto writer = fs.Open("FMCRAVUL.ARQ", 23, ShareMode::Shared);
  auto reader = fs.Open("FMCRAVUL.ARQ", 23, ShareMode::Shared);
  writer->LockWhole();
  for (int n = 1; n <= 5000; ++n) writer->Write(n, Bytes(23, static_cast<std::uint8_t>(n)));
  writer->Write(2, Bytes(23, 'b'));  // out of order: the earlier run goes out first
  EXPECT_EQ(writer->RecordCount(), 5000);
  Bytes record(23);
  writer->Read(4999, record);  // the writer sees its own writes
  EXPECT_EQ(record, Bytes(23, static_cast<std::uint8_t>(4999)));
  writer->Write(5001, Bytes(23, 'z'));
  writer->UnlockWhole();
  reader->Read(5001, record);
  EXPECT_EQ(record, Bytes(23, 'z'));
  reader->Read(2, record);
  EXPECT_EQ(record, Bytes(23, 'b'));
  reader->Read(3, record);
  EXPECT_EQ(record, Bytes(23, 3));
  EXPECT_EQ(std::filesystem::file_size(t.Data("FMCRAVUL.ARQ")), 5001u * 23);
}

TEST_F(RecordCacheTest, CloseWritesOutWhatIsHeldBack) {
  auto writer = fs.Open("FMESTAT.ARQ", 16, ShareMode::Shared);
  writer->LockWhole();
  for (int n = 1; n <= 14; ++n) writer->Write(n, Bytes(16, 'e'));
  writer->Close();
  EXPECT_EQ(std::filesystem::file_size(t.Data("FMESTAT.ARQ")), 224u);
}

TEST_F(RecordCacheTest, TakingALockDropsWhatWasReadAhead) {
  auto a = fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  auto b = fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  a->Write(1, Bytes(89, 'o'));
  a->Write(2, Bytes(89, 'o'));
  Bytes record(89);
  b->Read(2, record);  // b now holds the chunk
  a->LockRecord(1);
  a->Write(1, Bytes(89, 'n'));
  a->UnlockRecord(1);
  b->LockRecord(1);
  b->Read(1, record);
  EXPECT_EQ(record, Bytes(89, 'n'));
}

// The hold on a movement file after its merge: what the whole-file lock kept
// back goes out, and the file is read again from then on, since a PC that
// does not lock may still write.
TEST_F(RecordCacheTest, ASharedLockOverAWholeFileLockWritesOutAndDropsTheReadAhead) {
  auto a = fs.Open("FMVPRAVU.AMV", 23, ShareMode::Shared);
  auto b = fs.Open("FMVPRAVU.AMV", 23, ShareMode::Shared);
  a->LockWhole();
  a->Write(1, Bytes(23, 'o'));
  Bytes record(23);
  a->Read(1, record);  // a holds the chunk, and the write
  a->LockWholeShared();
  b->Read(1, record);
  EXPECT_EQ(record, Bytes(23, 'o'));
  b->Write(1, Bytes(23, 'n'));  // no lock taken
  a->Read(1, record);
  EXPECT_EQ(record, Bytes(23, 'n'));
  EXPECT_EQ(a->ByteLength(), 23);
  b->Write(2, Bytes(23, 'm'));
  EXPECT_EQ(a->ByteLength(), 46);
}

TEST_F(RecordCacheTest, APassInPlaceUnderALockReadsBackEveryRewrite) {
  std::string before;
  for (int n = 1; n <= 3000; ++n) before += std::string(20, static_cast<char>('a' + n % 26));
  Write(t.Data("FMPROD.ARQ"), before);
  auto file = fs.Open("FMPROD.ARQ", 20, ShareMode::Shared);
  auto other = fs.Open("FMPROD.ARQ", 20, ShareMode::Shared);
  file->LockWhole();
  Bytes record(20);
  for (int n = 1; n <= 3000; ++n) {
    file->Read(n, record);
    ASSERT_EQ(record, Bytes(20, static_cast<std::uint8_t>('a' + n % 26))) << "record " << n;
    file->Write(n, Bytes(20, static_cast<std::uint8_t>(n % 200)));
    file->Read(n, record);
    ASSERT_EQ(record, Bytes(20, static_cast<std::uint8_t>(n % 200))) << "record " << n;
  }
  // Past the end, beyond a gap: the gap reads as zeros, the record as written.
  file->Write(3002, Bytes(20, 'z'));
  EXPECT_EQ(file->RecordCount(), 3002);
  file->Read(3001, record);
  EXPECT_EQ(record, Bytes(20, 0));
  file->Read(3002, record);
  EXPECT_EQ(record, Bytes(20, 'z'));
  file->UnlockWhole();
  for (int n : {1, 1638, 1639, 3000}) {
    other->Read(n, record);
    EXPECT_EQ(record, Bytes(20, static_cast<std::uint8_t>(n % 200))) << "record " << n;
  }
  other->Read(3002, record);
  EXPECT_EQ(record, Bytes(20, 'z'));
}

TEST_F(RecordCacheTest, AnExclusiveOpenKeepsItsLengthAndWritesOutBySyncAndClose) {
  Write(t.Data("FM00019.ARQ"), std::string(28 * 3, 'o'));
  auto file = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
  EXPECT_EQ(file->RecordCount(), 3);
  for (int n = 4; n <= 9; ++n) file->Write(n, Bytes(28, static_cast<std::uint8_t>(n)));
  EXPECT_EQ(file->RecordCount(), 9);
  Bytes record(28);
  file->Read(10, record);
  EXPECT_EQ(record, Bytes(28, 0));
  file->Read(2, record);
  EXPECT_EQ(record, Bytes(28, 'o'));
  file->Read(9, record);
  EXPECT_EQ(record, Bytes(28, 9));
  file->Sync();
  EXPECT_EQ(std::filesystem::file_size(t.Data("FM00019.ARQ")), 9u * 28);
  file->Write(10, Bytes(28, 'x'));
  file->Close();
  file.reset();
  EXPECT_EQ(std::filesystem::file_size(t.Data("FM00019.ARQ")), 10u * 28);
  auto again = fs.Open("FM00019.ARQ", 28, ShareMode::Shared);
  again->Read(10, record);
  EXPECT_EQ(record, Bytes(28, 'x'));
}

// The accesses of a day's closing in small: a pass under a whole-file lock
// with writes in and out of order, a read of what is held back, a record
// lock, writes without a lock, an exclusive file written around a rename,
// its sync, a flush of everything and the closes of the hand-off.
void ClosingInSmall(FileSystem& fs) {
  auto shared = fs.Open("FMCRAVUL.ARQ", 4, ShareMode::Shared);
  shared->LockWhole();
  for (char c : {'1', '2', '3'}) shared->Write(c - '0', Record(c));
  shared->Write(2, Record('b'));  // elsewhere than the end of what is held back
  shared->Write(3, Record('c'));
  Bytes record(4);
  shared->Read(2, record);
  shared->Write(9, Record('9'));  // past the end, over a gap
  shared->Write(10, Record('0'));
  shared->UnlockWhole();
  shared->LockRecord(1);
  shared->Write(1, Record('x'));
  shared->UnlockRecord(1);
  shared->Write(4, Record('4'));
  auto exclusive = fs.Open("FM00019.ARQ", 4, ShareMode::Exclusive);
  exclusive->Write(1, Record('e'));
  exclusive->Write(2, Record('f'));
  fs.Rename("FMCVP.AMV", "FMCVP.ANT");
  exclusive->Write(3, Record('g'));
  exclusive->Sync();
  exclusive->Write(4, Record('h'));
  fs.WriteWhole("FMENCMOV.ANT", {});
  exclusive->Write(5, Record('i'));
  fs.SyncAll();
  exclusive->Write(6, Record('j'));
  exclusive->Close();
  shared->Close();
}

TEST(RecordCache, WritesReachTheFilesInTheOrderRecordAtATimeAccessWritesThem) {
  auto run = [](bool cached) {
    test::TestRun t;
    t.WriteFile("FMCVP.AMV", {});
    Recorder recorder(t.hostFiles);
    RecordCache cache(recorder);
    ClosingInSmall(cached ? static_cast<FileSystem&>(cache) : recorder);
    return std::make_pair(recorder.log, t.Snapshot());
  };
  const auto [direct, directFiles] = run(false);
  const auto [cached, cachedFiles] = run(true);
  EXPECT_EQ(cached.events, direct.events);
  EXPECT_EQ(cachedFiles, directFiles);
  // The point of it: fewer requests.
  EXPECT_LT(cached.writes, direct.writes);
}

// With several threads a rename writes out, first, what its own thread
// wrote and the cache held back, in any file; what another thread wrote is
// not ordered with it and waits for that thread's own call (its close here),
// instead of a round trip taken on the other thread's behalf under that
// file's lock. SyncAll writes out everything.
TEST(RecordCache, ARenameWritesOutWhatItsOwnThreadHeldBackAndLeavesOtherThreads) {
  test::TestRun t;
  Recorder recorder(t.hostFiles);
  RecordCache cache(recorder);
  auto mine = cache.Open("MINE.ARQ", 4, ShareMode::Exclusive);
  mine->Write(1, Record('m'));
  std::unique_ptr<RecordFile> theirs;
  std::thread([&] {
    theirs = cache.Open("THEIRS.ARQ", 4, ShareMode::Exclusive);
    theirs->Write(1, Record('t'));
  }).join();
  t.WriteFile("A.ARQ", {});
  cache.Rename("A.ARQ", "A.ANT");
  std::thread([&] { theirs->Close(); }).join();
  mine->Write(2, Record('n'));
  cache.SyncAll();
  EXPECT_EQ(recorder.log.events,
            (std::vector<std::string>{"open MINE.ARQ", "open THEIRS.ARQ", "MINE.ARQ @0 mmmm",
                                      "rename A.ARQ A.ANT", "THEIRS.ARQ @0 tttt",
                                      "THEIRS.ARQ close", "MINE.ARQ @4 nnnn", "sync all"}));
  mine->Close();
}

// A count followed by a pass over the file, as the maintenance does with a
// movement file and a previous version: while no other open can change the
// file, its first read answers the count when the file is shorter than a
// chunk; a longer one is asked its length once, and one another PC may
// append to at every count.
TEST(RecordCache, ACountOfAFileNoOtherOpenCanChangeComesWithItsFirstRead) {
  constexpr int kChunkRecords = 32 * 1024 / 4;
  struct Case {
    const char* how;
    std::int64_t records;
    int lengths, reads;
  };
  for (const Case& c :
       {Case{"exclusive", 0, 0, 1}, Case{"exclusive", 3, 0, 1}, Case{"locked", 3, 0, 1},
        Case{"locked", kChunkRecords - 1, 0, 1}, Case{"locked", kChunkRecords, 1, 1},
        Case{"locked", kChunkRecords + 1, 1, 2}, Case{"shared", 3, 2, 1}}) {
    SCOPED_TRACE(std::string(c.how) + ", " + std::to_string(c.records) + " records");
    test::TestRun t;
    Bytes bytes;
    for (std::int64_t n = 1; n <= c.records; ++n) bytes.insert(bytes.end(), 4, n % 251);
    t.WriteFile("FMCVP.AMV", bytes);
    Recorder recorder(t.hostFiles);
    RecordCache cache(recorder);
    const std::string how = c.how;
    auto file =
        cache.Open("FMCVP.AMV", 4, how == "exclusive" ? ShareMode::Exclusive : ShareMode::Shared);
    if (how == "locked") file->LockWhole();
    ASSERT_EQ(file->RecordCount(), c.records);
    Bytes record(4);
    for (std::int64_t n = 1; n <= c.records; ++n) {
      file->Read(n, record);
      ASSERT_EQ(record, Bytes(4, static_cast<std::uint8_t>(n % 251))) << "record " << n;
    }
    EXPECT_EQ(file->RecordCount(), c.records);
    EXPECT_EQ(recorder.log.lengths, c.lengths);
    EXPECT_EQ(recorder.log.reads, c.reads);
  }
}

// Records of 23 bytes run across the ends of the chunks: a pass over the
// walk-in entries still asks the file beneath for each byte about once (on a
// share, every byte read twice is twice the time on the link).
TEST(RecordCache, APassReadsEachByteOfTheFileOnce) {
  test::TestRun t;
  constexpr std::int64_t kRecords = 20000;
  Bytes bytes;
  for (std::int64_t n = 1; n <= kRecords; ++n) bytes.insert(bytes.end(), 23, n % 251);
  t.WriteFile("FMCRAVUL.ARQ", bytes);
  Recorder recorder(t.hostFiles);
  RecordCache cache(recorder);
  auto file = cache.Open("FMCRAVUL.ARQ", 23, ShareMode::Shared);
  Bytes record(23);
  for (std::int64_t n = 1; n <= kRecords; ++n) {
    file->Read(n, record);
    ASSERT_EQ(record, Bytes(23, static_cast<std::uint8_t>(n % 251))) << "record " << n;
  }
  const auto size = static_cast<std::int64_t>(bytes.size());
  EXPECT_GE(recorder.log.bytesRead, size);
  EXPECT_LE(recorder.log.bytesRead, size + 23 * recorder.log.reads);
  EXPECT_LE(recorder.log.reads, size / (32 * 1024) + 2);
}

TEST(RecordCache, AFailedWriteOutKeepsWhatDidNotGoOutAndTheRetryWritesExactlyTheRest) {
  test::TestRun t;
  Recorder recorder(t.hostFiles);
  FaultyFileSystem faulty(recorder, {t.dataDir});
  RecordCache cache(faulty);
  auto file = cache.Open("FMESTAT.ARQ", 4, ShareMode::Shared);  // operation 1
  file->LockWhole();                                            // 2
  for (char c : {'a', 'b', 'c', 'd', 'e'}) file->Write(c - 'a' + 1, Record(c));
  // The write-out at the unlock takes half, then the disk is full.
  faulty.FailAt(3, FaultyFileSystem::kShortWrite);
  EXPECT_EQ(ErrorOf([&] { file->UnlockWhole(); }), dos::kDiskFull);
  EXPECT_EQ(t.ReadFile("FMESTAT.ARQ"), (Bytes{'a', 'a', 'a', 'a', 'b', 'b', 'b', 'b', 'c', 'c'}));
  recorder.log.events.clear();
  file->UnlockWhole();  // the error trap's retry
  EXPECT_EQ(recorder.log.events,
            (std::vector<std::string>{"FMESTAT.ARQ @10 cc", "FMESTAT.ARQ @12 dddd",
                                      "FMESTAT.ARQ @16 eeee", "FMESTAT.ARQ unlock"}));
  Bytes all;
  for (char c : {'a', 'b', 'c', 'd', 'e'}) all.insert(all.end(), 4, static_cast<std::uint8_t>(c));
  EXPECT_EQ(t.ReadFile("FMESTAT.ARQ"), all);
}

TEST_F(RecordCacheTest, ASharedReaderSeesWhatAnotherOpenAppended) {
  auto reader = fs.Open("FMVVISTA.AMV", 4, ShareMode::Shared);
  auto writer = fs.Open("FMVVISTA.AMV", 4, ShareMode::Shared);
  writer->Write(1, Record('1'));
  Bytes record(4);
  reader->Read(1, record);  // the read-ahead ends where the file ends
  writer->Write(2, Record('2'));
  reader->Read(2, record);
  EXPECT_EQ(record, Record('2'));
  EXPECT_EQ(reader->RecordCount(), 2);
}

TEST_F(RecordCacheTest, AWholeFileLockDropsTheReadAheadOfAPassThatRewritesTheFile) {
  // The month-end product pass: the count sheet reads FMPROD.ARQ, then the
  // file is locked and rewritten from what another PC left in it.
  std::string products;
  for (char c : {'a', 'b', 'c'}) products += std::string(4, c);
  Write(t.Data("FMPROD.ARQ"), products);
  auto pass = fs.Open("FMPROD.ARQ", 4, ShareMode::Shared);
  auto otherPc = fs.Open("FMPROD.ARQ", 4, ShareMode::Shared);
  Bytes record(4);
  for (int n = 1; n <= 3; ++n) pass->Read(n, record);
  otherPc->LockWhole();
  otherPc->Write(2, Record('B'));
  otherPc->UnlockWhole();
  pass->LockWhole();
  for (int n = 1; n <= 3; ++n) {
    pass->Read(n, record);
    record[0] = '*';
    pass->Write(n, record);
  }
  pass->UnlockWhole();
  EXPECT_EQ(t.ReadFile("FMPROD.ARQ"),
            (Bytes{'*', 'a', 'a', 'a', '*', 'B', 'B', 'B', '*', 'c', 'c', 'c'}));
}

// The process may write files no longer than `bytes`: a write beyond fails
// with EFBIG, as a full disk fails with ENOSPC.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    Set(bytes);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  void Lift() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  void Set(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

TEST_F(RecordCacheTest, AWriteErrorInWhatIsHeldBackReachesTheUnlockAndTheCloseAndTheRetryEndsIt) {
  struct Case {
    const char* name;
    ShareMode mode;
    std::function<void(RecordFile&)> end;  // where what is held back goes out
  } cases[] = {
      {"unlock", ShareMode::Shared, [](RecordFile& f) { f.UnlockWhole(); }},
      {"close", ShareMode::Exclusive, [](RecordFile& f) { f.Close(); }},
  };
  Bytes all;
  for (int n = 1; n <= 20; ++n) all.insert(all.end(), 4, static_cast<std::uint8_t>('A' + n));
  for (const auto& c : cases) {
    const std::string name = std::string("FM") + c.name + ".ARQ";
    auto file = fs.Open(name, 4, c.mode);
    if (c.mode == ShareMode::Shared) file->LockWhole();
    for (int n = 1; n <= 20; ++n) file->Write(n, Bytes(4, static_cast<std::uint8_t>('A' + n)));
    {
      FileSizeLimit limit(30);
      EXPECT_EQ(ErrorOf([&] { c.end(*file); }), dos::kDiskFull) << c.name;
      // The test reads the disk as another program would: the exclusive open
      // lets it in first, as the error trap does before it waits.
      file->LetOthersIn();
      EXPECT_EQ(t.ReadFile(name), Bytes(all.begin(), all.begin() + 30)) << c.name;
    }
    EXPECT_EQ(ErrorOf([&] { c.end(*file); }), 0) << c.name;
    EXPECT_EQ(t.ReadFile(name), all) << c.name;
  }
}

}  // namespace
}  // namespace fm
