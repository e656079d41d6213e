/*
 * Runs a table of scripted file operations twice, once against a file system on the host's disk
 * and once against one held in memory, and demands the same transcript from both. A case puts its
 * files in place at once and queues its operations as steps; the test then runs the steps in
 * order, turns each result or DOS error into a line, and compares the lines with the expected
 * text. Steps of a case share state through the file system and the open files they capture, so
 * their order matters. The tests after the table work on the memory side alone: a disk of limited
 * size, change stamps, the list of renames, and archives.
 */
#include "platform/fake/memory_file_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/fake/memory_archive.h"
#include "platform/fake/memory_platform.h"

namespace fm {
namespace {

using test::Bytes;
using test::ErrorOf;

// Copies by range, so zero bytes inside the text are kept and no terminator is added.
Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A file system with a way to put files where another program would, and
// the folder that holds its data directory ("dados") and drive root
// ("raiz", with FRENTE in it).
struct Subject {
  // The test deletes subjects through a pointer to this base, so the destructor must be virtual
  // for the derived members to be cleaned up.
  virtual ~Subject() = default;
  virtual FileSystem& Files() = 0;
  // Writes without going through Files(), with the name spelled exactly as given; cases rely on
  // that to plant lower-case names. `relative` starts at Root(), as in "dados/MOV.AMV".
  virtual void Put(const std::string& relative, const std::string& bytes) = 0;
  virtual void PutFolder(const std::string& relative) = 0;
  virtual std::filesystem::path Root() const = 0;
};

struct OnTheHost : Subject {
  // Members are built before a constructor's body runs, so t is ready here although it is declared
  // below. With FRENTE gone, a case can plant "raiz/frente" without a second folder that differs
  // in letter case alone.
  OnTheHost() { std::filesystem::remove(t.driveRoot / "FRENTE"); }
  test::TestRun t;
  FileSystem& Files() override { return t.hostFiles; }
  void Put(const std::string& relative, const std::string& bytes) override {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a step looks at the file. Binary mode keeps the bytes as they are.
    std::ofstream(t.temp.path() / relative, std::ios::binary) << bytes;
  }
  void PutFolder(const std::string& relative) override {
    std::filesystem::create_directories(t.temp.path() / relative);
  }
  std::filesystem::path Root() const override { return t.temp.path(); }
};

struct InMemory : Subject {
  // Both paths lie under "/t", the same as Root(), so a relative name such as "raiz/frente" means
  // the same place here as on the host.
  MemoryFileSystem fs{"/t/dados", "/t/raiz"};
  FileSystem& Files() override { return fs; }
  void Put(const std::string& relative, const std::string& bytes) override {
    fs.PutHostFile("/t/" + relative, Text(bytes));
  }
  void PutFolder(const std::string& relative) override { fs.MakeHostFolder("/t/" + relative); }
  std::filesystem::path Root() const override { return "/t"; }
};

// What a step came to: its result, or "E" and the DOS number it failed with.
std::string Outcome(const std::function<std::string()>& step) {
  // Other exception types are not caught: they pass through and fail the test instead of becoming
  // a line of the transcript.
  try {
    return step();
  } catch (const DosError& e) {
    return "E" + std::to_string(e.number);
  }
}

std::string Str(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  // The comma goes in front of a name once something is already there, so an empty list gives ""
  // and one name stands without a comma.
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

// Each case runs on the host's file system and on the memory's, and both
// must give the transcript expected: the steps' outcomes, one a line.
struct Case {
  const char* name;
  // Called once for each subject, with an empty list to fill. What it does directly is set-up,
  // outside Outcome, so an error there ends the test. The steps run after it has returned: they
  // must hold its local values by copy, while a reference to the subject or its file system stays
  // good.
  std::function<void(Subject&, std::vector<std::function<std::string()>>&)> steps;
  // Each outcome is followed by a newline, the last one too; a step whose result is empty still
  // gives a line.
  const char* expected;
};

const Case kCases[] = {
    {"names are found in any letter case, created as written",
     [](Subject& s, auto& steps) {
       s.Put("dados/fmparam.arq", "abc");
       s.PutFolder("raiz/frente");
       s.Put("raiz/frente/Venda1.txt", "x");
       FileSystem& fs = s.Files();
       // Captures the file system and the subject by reference, and both outlive this call. The
       // steps below copy the lambda itself, since the local variable is gone when they run.
       auto relative = [&](const std::string& name) {
         // Normalizing folds any ".." left in the path, so the name that goes up from "dados" and
         // down into "raiz" compares equal to the one given from the drive root.
         return fs.HostPath(name).lexically_normal().lexically_relative(s.Root()).string();
       };
       steps.push_back([&fs] { return std::to_string(fs.Exists("FMPARAM.ARQ")); });
       steps.push_back([=] { return relative("FMPARAM.ARQ"); });
       // Nothing by this name exists, so the spelling asked for comes back, placed in the data
       // directory.
       steps.push_back([=] { return relative("FMESTAT.ARQ"); });
       // A leading backslash starts from the drive root, not from the data directory. Folder and
       // file names are both matched to their spelling on disk.
       steps.push_back([=] { return relative("\\FRENTE\\VENDA1.TXT"); });
       steps.push_back([=] { return relative("..\\raiz\\FRENTE\\VENDA1.TXT"); });
       steps.push_back([&fs] { return std::to_string(fs.Length("FMparam.ARQ")); });
     },
     "1\ndados/fmparam.arq\ndados/FMESTAT.ARQ\nraiz/frente/Venda1.txt\n"
     "raiz/frente/Venda1.txt\n3\n"},
    {"an open creates a missing file, not a missing folder",
     [](Subject& s, auto& steps) {
       FileSystem& fs = s.Files();
       steps.push_back([&fs] {
         // The open file is let go at the end of the statement, but the empty file it created
         // stays, as the next step checks.
         return std::to_string(fs.Open("NOVO.ARQ", 10, ShareMode::Shared)->RecordCount());
       });
       steps.push_back([&fs] { return std::to_string(fs.Exists("novo.arq")); });
       steps.push_back([&fs] {
         return Outcome([&] {
           fs.Open("\\NADA\\X.TXT", 4, ShareMode::Shared);
           return std::string("opened");
         });
       });
       steps.push_back([&fs] {
         return Outcome([&] {
           // The folder NADA is missing, so writing a whole file fails with 76 just as opening one
           // does; neither makes the folder.
           fs.WriteWhole("NADA\\X.TXT", {});
           return std::string("written");
         });
       });
       steps.push_back([&fs] {
         return Outcome([&] {
           // An empty name is refused with 75, not 76: it is not treated as a path with a missing
           // folder.
           fs.Open("", 4, ShareMode::Shared);
           return std::string("opened");
         });
       });
     },
     "0\n1\nE76\nE76\nE75\n"},
    {"whole records are counted and bytes past the end read as zeros",
     [](Subject& s, auto& steps) {
       // With records of 20 bytes, 41 bytes make 41 / 20 = 2 whole records, and a third that has a
       // single byte.
       s.Put("dados/MOV.AMV", std::string(41, 'a'));
       // A std::function must be copyable, and so must what it captures. Shared ownership allows
       // that and keeps the file open between steps.
       auto file = std::shared_ptr<RecordFile>(s.Files().Open("MOV.AMV", 20, ShareMode::Shared));
       steps.push_back([=] { return std::to_string(file->RecordCount()); });
       steps.push_back([=] {
         // Filled with 0xFF so that a zero found afterwards must have come from Read. Record 3
         // starts at byte 40: r[0] is the last 'a' (97) and the rest lies past the end.
         Bytes r(20, 0xFF);
         file->Read(3, r);
         return std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[19]);
       });
       steps.push_back([=] {
         // Record 4 starts at (4 - 1) * 20 = 60 and ends at 80, the new length. Bytes 41 to 59
         // were never written and must read as zeros.
         file->Write(4, Bytes(20, 'z'));
         Bytes r(20, 0xFF);
         file->Read(3, r);
         return std::to_string(file->ByteLength()) + " " + std::to_string(r[1]);
       });
       steps.push_back([=] {
         return Outcome([&] {
           Bytes r(20);
           // Records are numbered from 1, so 0 is refused with 63.
           file->Read(0, r);
           return std::string("read");
         });
       });
     },
     "2\n97 0 0\n80 0\nE63\n"},
    {"an exclusive open conflicts with any other open of the file",
     [](Subject& s, auto& steps) {
       FileSystem& fs = s.Files();
       auto a = std::shared_ptr<RecordFile>(fs.Open("VENDA.ARQ", 44, ShareMode::Shared));
       // The other spelling names the same file, so two shared opens stand on it at once.
       auto b = std::shared_ptr<RecordFile>(fs.Open("venda.arq", 44, ShareMode::Shared));
       auto exclusive = [&fs] {
         return Outcome([&] {
           // The result is not kept, so an open that succeeds is closed again at once and does not
           // get in the way of later steps.
           fs.Open("VENDA.ARQ", 44, ShareMode::Exclusive);
           return std::string("ok");
         });
       };
       steps.push_back(exclusive);
       // The file is given up in two ways: a by Close, b by the end of its last owner, which is
       // this step's copy. The lambda is mutable because reset changes that copy.
       steps.push_back([=]() mutable {
         a->Close();
         b.reset();
         return std::string("closed");
       });
       steps.push_back([&fs] {
         // Held until the step returns, so the shared open below meets it and fails with 70. It is
         // gone by the last step, where an exclusive open succeeds again.
         auto only = fs.Open("VENDA.ARQ", 44, ShareMode::Exclusive);
         return Outcome([&] {
           fs.Open("VENDA.ARQ", 44, ShareMode::Shared);
           return std::string("ok");
         });
       });
       steps.push_back(exclusive);
     },
     "E70\nclosed\nE70\nok\n"},
    {"an exclusive open holds the others back until it lets them in, and hears who asked",
     [](Subject& s, auto& steps) {
       FileSystem& fs = s.Files();
       auto only = std::shared_ptr<RecordFile>(fs.Open("FMCRAVUL.ARQ", 23, ShareMode::Exclusive));
       auto open = [&fs] {
         return Outcome([&] {
           fs.Open("FMCRAVUL.ARQ", 23, ShareMode::Shared);
           return std::string("ok");
         });
       };
       steps.push_back(
           [=] { return std::to_string(only->LetOthersIn()) + only->SoleOpenUnproved(); });
       steps.push_back(open);
       steps.push_back([=] {
         // The open refused in the step before came ahead of this ProveAlone, and LetOthersIn now
         // gives 0. In the next two steps the refusal comes after ProveAlone, and LetOthersIn
         // gives 1.
         only->ProveAlone();
         return std::to_string(only->LetOthersIn());
       });
       steps.push_back([=] {
         only->ProveAlone();
         return open();
       });
       steps.push_back([=] { return std::to_string(only->LetOthersIn()); });
       steps.push_back([=] {
         // Earlier steps still own the file object, so it is Close, not destruction, that frees
         // the file for the others.
         only->Close();
         return open();
       });
     },
     "0\nE70\n0\nE70\n1\nok\n"},
    {"locks conflict between opens, and a close drops only its own",
     [](Subject& s, auto& steps) {
       FileSystem& fs = s.Files();
       auto a = std::shared_ptr<RecordFile>(fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared));
       auto b = std::shared_ptr<RecordFile>(fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared));
       auto c = std::shared_ptr<RecordFile>(fs.Open("FMPARFIN.ARQ", 89, ShareMode::Shared));
       // Runs the operation at once, inside the step, which is why the lambdas handed to it may
       // capture by reference.
       auto lock = [](std::function<void()> op) {
         return Outcome([&] {
           op();
           return std::string("ok");
         });
       };
       steps.push_back([=] { return lock([&] { a->LockRecord(1); }); });
       steps.push_back([=] { return lock([&] { b->LockRecord(1); }); });
       // The whole file cannot be locked while another open holds even one record, here a's record
       // 1.
       steps.push_back([=] { return lock([&] { b->LockWhole(); }); });
       // A different record is free to lock. This lock of b's is then what stops a from locking
       // the whole file in the next step.
       steps.push_back([=] { return lock([&] { b->LockRecord(2); }); });
       steps.push_back([=] { return lock([&] { a->LockWhole(); }); });
       steps.push_back([=]() mutable {
         // This step holds the last reference to c, so the reset closes it. The lock a holds on
         // record 1 must survive: b is still refused. Ordinary POSIX record locks would not pass,
         // as a process loses its locks on a file when it closes any descriptor of it.
         c.reset();
         return lock([&] { b->LockRecord(1); });
       });
       steps.push_back([=] {
         return lock([&] {
           a->UnlockRecord(1);
           b->LockRecord(1);
         });
       });
       steps.push_back([=] {
         return lock([&] {
           // Both of b's records must be released before a can take the whole file; one left over
           // would give 70.
           b->UnlockRecord(2);
           b->UnlockRecord(1);
           a->LockWhole();
         });
       });
       steps.push_back([=] {
         return lock([&] {
           a->UnlockWhole();
           b->LockWhole();
         });
       });
       steps.push_back([=] {
         return lock([&] {
           // b closes while it holds the whole file, and its lock goes with it.
           b->Close();
           a->LockWhole();
         });
       });
     },
     "ok\nE70\nE70\nok\nE70\nE70\nok\nok\nok\nok\n"},
    {"a shared whole-file lock lets others read and lock shared, and keeps writers out",
     [](Subject& s, auto& steps) {
       FileSystem& fs = s.Files();
       auto a = std::shared_ptr<RecordFile>(fs.Open("FMVVISTA.AMV", 20, ShareMode::Shared));
       auto b = std::shared_ptr<RecordFile>(fs.Open("FMVVISTA.AMV", 20, ShareMode::Shared));
       auto lock = [](std::function<void()> op) {
         return Outcome([&] {
           op();
           return std::string("ok");
         });
       };
       steps.push_back([=] {
         return lock([&] {
           // The same open goes from an exclusive lock to a shared one with no unlock between. The
           // next step shows that the exclusive lock is gone, since b can then lock shared.
           a->LockWhole();
           a->LockWholeShared();
         });
       });
       steps.push_back([=] { return lock([&] { b->LockWholeShared(); }); });
       steps.push_back([=] { return lock([&] { b->LockRecord(1); }); });
       steps.push_back([=] {
         return lock([&] {
           a->UnlockWhole();
           // b still holds its own shared lock on the whole file, and that does not stop it from
           // locking a record. The record lock then keeps a from locking shared again.
           b->LockRecord(1);
         });
       });
       steps.push_back([=] { return lock([&] { a->LockWholeShared(); }); });
     },
     "ok\nok\nE70\nok\nE70\n"},
    {"a rename refuses an existing target in any case and a missing source",
     [](Subject& s, auto& steps) {
       s.Put("dados/FMCRAVUL.ARQ", "new");
       s.Put("dados/fmcravul.ant", "old");
       FileSystem& fs = s.Files();
       auto rename = [&fs](const char* from, const char* to) {
         return [&fs, from, to] {
           return Outcome([&] {
             fs.Rename(from, to);
             return std::string("ok");
           });
         };
       };
       steps.push_back(rename("FMCRAVUL.ARQ", "FMCRAVUL.ANT"));
       // The source is missing and the target exists; 53 rather than 58 shows that the missing
       // source is the one reported.
       steps.push_back(rename("NADA.ARQ", "FMCRAVUL.ANT"));
       // A change of letter case alone is refused as well: the file itself counts as the existing
       // target.
       steps.push_back(rename("fmcravul.arq", "FMCRAVUL.ARQ"));
       steps.push_back([&fs] {
         fs.Delete("FMCRAVUL.ANT");
         return Joined(fs.Find("*"));
       });
       // With the target deleted, the rename succeeds and the new name is stored as spelled here.
       steps.push_back(rename("FMCRAVUL.ARQ", "Fmcravul.Ant"));
       steps.push_back(
           [&fs] { return Joined(fs.Find("*")) + " " + Str(fs.ReadWhole("FMCRAVUL.ANT")); });
       // A missing target folder gives 53 for a rename, where an open or a whole write gives 76.
       steps.push_back(rename("FMCRAVUL.ANT", "NADA\\FMCRAVUL.ANT"));
     },
     "E58\nE53\nE58\nFMCRAVUL.ARQ\nok\nFmcravul.Ant new\nE53\n"},
    {"a replacement takes the target's spelling and keeps nothing of it",
     [](Subject& s, auto& steps) {
       s.Put("dados/fmencmov.ant", "old mark");
       s.Put("dados/FMENCMOV.$MK", "new mark");
       s.PutFolder("dados/BKP");
       FileSystem& fs = s.Files();
       steps.push_back([&fs] {
         // Unlike Rename, Replace accepts an existing target. The list shows one file, so the
         // source is gone, and BKP is missing from it because a search leaves folders out.
         fs.Replace("FMENCMOV.$MK", "FMENCMOV.ANT");
         return Joined(fs.Find("*")) + " " + Str(fs.ReadWhole("FMENCMOV.ANT"));
       });
       steps.push_back([&fs] {
         return Outcome([&] {
           fs.Replace("FMENCMOV.$MK", "FMENCMOV.ANT");
           return std::string("ok");
         });
       });
       steps.push_back([&fs] {
         return Outcome([&] {
           // A folder cannot be replaced by a file: error 75. The source must stay in place, since
           // the next step moves it.
           fs.Replace("FMENCMOV.ANT", "BKP");
           return std::string("ok");
         });
       });
       steps.push_back([&fs] {
         // There is no target to replace here, so the call works as a plain move into the folder.
         fs.Replace("FMENCMOV.ANT", "bkp\\MARCA.ANT");
         return std::to_string(fs.Exists("BKP\\marca.ant"));
       });
     },
     "fmencmov.ant new mark\nE53\nE75\n1\n"},
    {"a search matches DOS patterns in any case and lists regular files sorted",
     [](Subject& s, auto& steps) {
       // FMVVISTA.AMV is expected before fmavp.amv because the order goes by character code,
       // capitals first. ANT.TXT must not match "*.ant", which looks at the extension.
       for (const char* name : {"FMCRAVUL.ANT", "x.Ant", "FMVVISTA.AMV", "fmavp.amv", "ANT.TXT"})
         s.Put(std::string("dados/") + name, "");
       // A folder whose name fits the pattern, to show that a search leaves it out.
       s.PutFolder("dados/DIR.ANT");
       FileSystem& fs = s.Files();
       steps.push_back([&fs] { return Joined(fs.Find("*.ant")); });
       steps.push_back([&fs] { return Joined(fs.Find("*.AMV")); });
       // The question mark stands for the f of fmavp.amv. A search that finds nothing gives an
       // empty list, not an error, so nothing follows the bar.
       steps.push_back(
           [&fs] { return Joined(fs.Find("?MAVP.*")) + "|" + Joined(fs.Find("*.BKP")); });
     },
     "FMCRAVUL.ANT,x.Ant\nFMVVISTA.AMV,fmavp.amv\nfmavp.amv|\n"},
    {"deletions: one missing is 53, a folder 75, and many go on past a failure",
     [](Subject& s, auto& steps) {
       s.Put("dados/FM00019.ANT", "x");
       s.Put("dados/fm00027.ant", "x");
       s.PutFolder("dados/FMDIR.ANT");
       FileSystem& fs = s.Files();
       auto del = [&fs](const char* name) {
         return [&fs, name] {
           return Outcome([&] {
             fs.Delete(name);
             return std::string("ok");
           });
         };
       };
       steps.push_back(del("NADA.ARQ"));
       steps.push_back(del("FMDIR.ANT"));
       steps.push_back([&fs] {
         return Outcome([&] {
           // The folder and the missing name both stand before FM00027.ANT, yet that file must be
           // deleted too. The error raised is the folder's 75. The next step finds no file left
           // and the folder still there.
           fs.DeleteEach({"FM00019.ANT", "FMDIR.ANT", "FMGONE.ANT", "FM00027.ANT"});
           return std::string("ok");
         });
       });
       steps.push_back(
           [&fs] { return Joined(fs.Find("*")) + " " + std::to_string(fs.Exists("FMDIR.ANT")); });
     },
     "E53\nE75\nE75\n 1\n"},
    {"a closed file is a bad file number, and its close gives the file up",
     [](Subject& s, auto& steps) {
       FileSystem& fs = s.Files();
       auto first = std::shared_ptr<RecordFile>(fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive));
       steps.push_back([=] {
         // Record 1 is 28 bytes of 'a'; the next step reads it back through another open and shows
         // its last byte.
         first->Write(1, Bytes(28, 'a'));
         first->Close();
         return std::string("closed");
       });
       steps.push_back([=, &fs] {
         // This exclusive open succeeds while the first object still exists, so Close alone must
         // have released the file. The closed object then answers 52 to a read and also to a
         // second Close.
         auto second = fs.Open("FM00019.ARQ", 28, ShareMode::Exclusive);
         Bytes r(28);
         second->Read(1, r);
         return Outcome([&] {
                  first->Read(1, r);
                  return std::string("read");
                }) +
                " " + Outcome([&] {
                  first->Close();
                  return std::string("closed");
                }) +
                " " + std::string(1, static_cast<char>(r[27]));
       });
     },
     "closed\nE52 E52 a\n"},
    {"a file renamed or deleted while open is read and written through the open",
     [](Subject& s, auto& steps) {
       s.Put("dados/FMCRAVUL.ARQ", "abcd");
       FileSystem& fs = s.Files();
       auto open = std::shared_ptr<RecordFile>(fs.Open("FMCRAVUL.ARQ", 2, ShareMode::Shared));
       steps.push_back([=, &fs] {
         fs.Rename("FMCRAVUL.ARQ", "FMCRAVUL.ANT");
         // Records are 2 bytes long, so record 3 starts at byte 4 and extends "abcd" to "abcdef".
         // The open follows the file to its new name and does not bring the old name back.
         open->Write(3, Text("ef"));
         return Str(fs.ReadWhole("FMCRAVUL.ANT")) + " " + std::to_string(fs.Exists("FMCRAVUL.ARQ"));
       });
       steps.push_back([=, &fs] {
         fs.Delete("FMCRAVUL.ANT");
         Bytes r(2);
         // The name is gone but the content lasts as long as the open does: record 2 is bytes 2
         // and 3, "cd", and the length is still 6.
         open->Read(2, r);
         return Str(r) + " " + std::to_string(open->ByteLength());
       });
     },
     "abcdef 0\ncd 6\n"},
    {"whole-file writes replace, empty and create; reads of what is missing fail",
     [](Subject& s, auto& steps) {
       s.Put("dados/venda1.txt", "long queue");
       s.PutFolder("dados/RELAT");
       FileSystem& fs = s.Files();
       steps.push_back([&fs] {
         // One byte takes the place of ten: none of the longer text may remain, and the file keeps
         // its lower-case name.
         fs.WriteWhole("VENDA1.TXT", Text("q"));
         return Joined(fs.Find("*")) + " " + Str(fs.ReadWhole("venda1.TXT"));
       });
       steps.push_back([&fs] {
         // The file does not exist yet, so Empty has to create it, with length 0.
         fs.Empty("FLAG.TXT");
         return std::to_string(fs.Length("flag.txt"));
       });
       steps.push_back([&fs] { return Outcome([&] { return Str(fs.ReadWhole("NADA.TXT")); }); });
       steps.push_back([&fs] { return Outcome([&] { return Str(fs.ReadWhole("RELAT")); }); });
       steps.push_back([&fs] {
         return Outcome([&] {
           fs.WriteWhole("RELAT", {});
           return std::string("ok");
         });
       });
       steps.push_back(
           [&fs] { return Outcome([&] { return std::to_string(fs.Length("NADA.TXT")); }); });
     },
     "venda1.txt q\n0\nE53\nE75\nE75\nE53\n"},
    {"folders are made once, not over a file nor under a missing folder",
     [](Subject& s, auto& steps) {
       s.Put("dados/RELAT", "a file");
       FileSystem& fs = s.Files();
       auto make = [&fs](const char* name) {
         return [&fs, name] {
           return Outcome([&] {
             fs.MakeFolder(name);
             return std::to_string(fs.Exists(name));
           });
         };
       };
       steps.push_back(make("BKP"));
       // Making a folder that is already there, in any letter case, is no error. A file of that
       // name, as in the next step, gives 58.
       steps.push_back(make("bkp"));
       steps.push_back(make("RELAT"));
       steps.push_back(make("NADA\\SUB"));
       // A forward slash separates folders just as a backslash does.
       steps.push_back(make("BKP/RESTORE-1"));
       steps.push_back([&fs] {
         fs.WriteWhole("FMPROD.ARQ", Text("p"));
         fs.Rename("FMPROD.ARQ", "bkp/restore-1/FMPROD.ARQ");
         return Joined(fs.Find("*")) + " " + Str(fs.ReadWhole("BKP\\RESTORE-1\\fmprod.arq"));
       });
       steps.push_back([&fs] {
         return Outcome([&] {
           // A folder cannot be moved to a place inside itself; this gives 64.
           fs.Rename("BKP", "BKP\\RESTORE-1\\X");
           return std::string("ok");
         });
       });
     },
     "1\n1\nE58\nE76\n1\nRELAT p\nE64\n"},
};

TEST(MemoryFileSystem, KeepsTheContractAsTheHostsFileSystemDoes) {
  for (const Case& c : kCases) {
    for (bool memory : {false, true}) {
      // A new subject for each run, so no file, lock or open carries over from one case or one
      // file system to the next.
      std::unique_ptr<Subject> subject;
      if (memory)
        subject = std::make_unique<InMemory>();
      else
        subject = std::make_unique<OnTheHost>();
      // Declared after the subject, so it is destroyed first: the open files that the steps hold
      // are let go while their file system still exists.
      std::vector<std::function<std::string()>> steps;
      c.steps(*subject, steps);
      std::string transcript;
      // Turns an error that a step did not catch itself into a line as well, and the steps after
      // it still run.
      for (const auto& step : steps) transcript += Outcome(step) + "\n";
      EXPECT_EQ(transcript, c.expected) << c.name << (memory ? " (in memory)" : " (on the host)");
    }
  }
}

TEST(MemoryFileSystem, AFullDiskTakesWhatFitsAndThenRefusesWithError61) {
  // The last argument is the room on the disk, 10 bytes. Two records of 4 take 8 and leave 2.
  MemoryFileSystem fs("/t/dados", "/t/raiz", 10);
  auto file = fs.Open("FMPROD.ARQ", 4, ShareMode::Shared);
  file->Write(1, Bytes(4, 'a'));
  file->Write(2, Bytes(4, 'b'));
  // WriteAt takes a byte offset counted from 0, unlike Write's record number, and returns how many
  // bytes it wrote instead of throwing when the disk fills.
  EXPECT_EQ(file->WriteAt(8, Bytes(4, 'c')), 2u);  // what fits
  EXPECT_TRUE(fs.DiskFilled());
  EXPECT_EQ(ErrorOf([&] { file->Write(4, Bytes(4, 'd')); }), 61);
  // Far past the end: no room for the gap either, and nothing is allocated.
  EXPECT_EQ(ErrorOf([&] { file->Write(1 << 30, Bytes(4, 'd')); }), 61);
  file->Write(1, Bytes(4, 'z'));  // in place, within what the file holds
  EXPECT_EQ(*fs.HostFile("/t/dados/FMPROD.ARQ"), Text("zzzzbbbbcc"));
  // A deletion gives the room back once the last open goes.
  fs.Delete("FMPROD.ARQ");
  // The deleted file is still open and keeps its 10 bytes, so not even 4 more fit. After Close the
  // full 10 are free, and the write below fills the disk exactly.
  EXPECT_EQ(ErrorOf([&] { fs.WriteWhole("FMESTAT.ARQ", Bytes(4, 's')); }), 61);
  file->Close();
  fs.WriteWhole("FMESTAT.ARQ", Bytes(10, 's'));
}

TEST(MemoryFileSystem, RecordsRenamesAndGivesEachChangeAStampOfItsOwn) {
  MemoryFileSystem fs("/t/dados", "/t/raiz");
  fs.WriteWhole("FMCRAVUL.ARQ", Text("abc"));
  const auto first = fs.ChangeStamp("fmcravul.arq");
  ASSERT_TRUE(first.has_value());
  fs.Rename("FMCRAVUL.ARQ", "FMCRAVUL.ANT");
  EXPECT_EQ(fs.ChangeStamp("FMCRAVUL.ANT"), first);  // a rename changes no byte
  // The open lasts for this statement alone. Writing the byte must raise the stamp, even though
  // the file is the same one.
  fs.Open("FMCRAVUL.ANT", 1, ShareMode::Shared)->Write(1, Text("x"));
  EXPECT_GT(*fs.ChangeStamp("FMCRAVUL.ANT"), *first);
  EXPECT_FALSE(fs.ChangeStamp("FMCRAVUL.ARQ").has_value());
  // Replace is entered in the list of renames too, after the earlier Rename and with the names as
  // given.
  fs.Replace("FMCRAVUL.ANT", "FMCRAVUL.ARQ");
  EXPECT_EQ(fs.Renames(), (std::vector<std::pair<std::string, std::string>>{
                              {"FMCRAVUL.ARQ", "FMCRAVUL.ANT"}, {"FMCRAVUL.ANT", "FMCRAVUL.ARQ"}}));
  EXPECT_EQ(fs.HostFiles().size(), 1u);
}

TEST(MemoryArchive, WritesAZipOfTheDataFilesThatTheHostsReaderReadsBack) {
  MemoryPlatform m;
  const std::string text(5000, 'p');
  m.disk.WriteWhole("FMPROD.ARQ", Text(text));
  m.disk.WriteWhole("fmparam.arq", Text("params"));
  m.disk.WriteWhole("VENDA1.TXT", Text("not a data file"));
  // An earlier archive under the name about to be written. It must be replaced, and must not turn
  // up among the new one's members.
  m.disk.WriteWhole("FMENCMOV.BKP", Text("yesterday's"));
  m.archive.Begin("FMENCMOV.BKP", {});
  const auto members = m.archive.Finish();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "FMPROD.ARQ");
  EXPECT_EQ(members[1].name, "fmparam.arq");
  auto reader = m.archive.Open("fmencmov.bkp");
  EXPECT_EQ(reader->Members(), members);
  EXPECT_TRUE(reader->Check().empty());
  std::string back;
  // The content is handed over in pieces, so they are appended in turn and compared as a whole.
  reader->Extract(
      0, [&](std::span<const std::uint8_t> piece) { back.append(piece.begin(), piece.end()); });
  EXPECT_EQ(back, text);
  // Nothing else with this stem may remain beside the finished archive, such as a file used while
  // writing it.
  EXPECT_EQ(m.disk.Find("FMENCMOV.*"), std::vector<std::string>{"FMENCMOV.BKP"});

  // Copies by date key: only the newest `keep` stay.
  for (const char* key : {"1260313", "1260314", "1260315"})
    EXPECT_EQ(m.archive.KeepCopy("FMENCMOV.BKP", "BKP", std::string(key) + ".ZIP", 2, 0).problem,
              "");
  EXPECT_EQ(m.disk.FilesIn("bkp"), (std::vector<std::string>{"1260314.ZIP", "1260315.ZIP"}));
  // OpenHostPath wants a path on the host, so the DOS name goes through HostPath first; Open takes
  // the DOS name itself.
  auto kept = m.archive.OpenHostPath(m.disk.HostPath("BKP\\1260315.ZIP"));
  EXPECT_EQ(kept->Members(), members);
  EXPECT_EQ(ErrorOf([&] { m.archive.Open("NADA.BKP"); }), 53);
}

TEST(MemoryArchive, AFailureIsToldAtFinishWithThePreviousArchiveKept) {
  // The two files take 60 + 3 = 63 of the 100 bytes and leave 37. A zip entry for FMPROD.ARQ needs
  // 30 bytes of header and 10 of name before any data, so the archive cannot fit however well it
  // compresses.
  MemoryPlatform full(100);
  full.disk.WriteWhole("FMPROD.ARQ", Bytes(60, 'x'));
  full.disk.WriteWhole("FMENCMOV.BKP", Text("old"));
  full.archive.Begin("FMENCMOV.BKP", {});
  // Begin returned normally, so the full disk comes to light here. The checks below want no
  // partial file left and the old archive untouched.
  EXPECT_EQ(ErrorOf([&] { full.archive.Finish(); }), 61);
  EXPECT_EQ(full.disk.Find("*"), (std::vector<std::string>{"FMENCMOV.BKP", "FMPROD.ARQ"}));
  EXPECT_EQ(full.disk.ReadWhole("FMENCMOV.BKP"), Text("old"));
  // The failed Finish also ended the archive, so a second call is a misuse by the caller and not a
  // DOS error.
  EXPECT_THROW(full.archive.Finish(), std::logic_error);  // nothing begun
}

}  // namespace
}  // namespace fm
