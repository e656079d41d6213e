/*
 * Checks the text mark that ties a closing to its safety archive, and the helpers around it.
 * Encode writes one line for the closing and then one for each movement file's note; Decode reads
 * them back, demanding the first line and tolerating unknown ones after it. ArchiveDigest supplies
 * the kind of number by which the mark names an archive, and IsClosingsPreviousVersion tells by
 * name alone which .ANT files a closing makes.
 */
#include "files/maintenance_mark.h"

#include <gtest/gtest.h>

namespace fm {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(MaintenanceMark, NamesItsClosingAndArchiveInOneLine) {
  const MaintenanceMark mark{"31/03/26", "01/04/26", 0x00A1B2C3};
  EXPECT_EQ(mark.Encode(),
            "closing of 31/03/26, next movement date 01/04/26, safety archive 00A1B2C3\r\n");
  EXPECT_EQ(MaintenanceMark::Decode(Bytes(mark.Encode())), mark);
  // Each text fails as a whole: an empty one, one cut off after the date, and one whose number
  // ends in G, which is no hexadecimal digit. No half-filled mark comes back.
  for (const char* other : {"", "closing of 31/03/26",
                            "closing of 31/03/26, next movement date "
                            "01/04/26, safety archive 00A1B2CG\r\n"})
    EXPECT_EQ(MaintenanceMark::Decode(Bytes(other)), std::nullopt) << other;
}

TEST(MaintenanceMark, NotesOfTheRollForwardFollowTheFirstLine) {
  using Kind = MovementFileNote::Kind;
  MaintenanceMark mark{"31/03/26", "01/04/26", 0x00A1B2C3};
  // The last two numbers depend on the kind. For MovedOn they are the bytes after those read and
  // their CRC, for Shrunk the bytes left, and for Changed only the CRC found now. The number a
  // kind does not write is 0 here, since the line cannot carry it and the decoded mark must equal
  // this one.
  mark.notes = {{Kind::MovedOn, "FMVVISTA.AMV", 40, 0x1A2B3C4D, 20, 0x5E6F7A8B},
                {Kind::Shrunk, "FMAVP.AMV", 40, 0x0000000F, 20, 0},
                {Kind::Changed, "FM00019.AMV", 56, 0xFFFFFFFF, 0, 0x0BADF00D}};
  EXPECT_EQ(mark.Encode(),
            "closing of 31/03/26, next movement date 01/04/26, safety archive 00A1B2C3\r\n"
            "FMVVISTA.AMV: 40 bytes read (CRC 1A2B3C4D), the 20 after them moved on (CRC "
            "5E6F7A8B)\r\n"
            "FMAVP.AMV: 40 bytes read (CRC 0000000F), 20 bytes left: shrunk by another PC\r\n"
            "FM00019.AMV: 56 bytes read (CRC FFFFFFFF), changed by another PC (CRC 0BADF00D "
            "now)\r\n");
  EXPECT_EQ(MaintenanceMark::Decode(Bytes(mark.Encode())), mark);
  // A line that is no note is passed over; the mark still names its closing.
  const std::string first = MaintenanceMark{"31/03/26", "01/04/26", 0x00A1B2C3}.Encode();
  // A note must match to the end of its line: the last text is a good Shrunk line but for ", or
  // not", and is passed over.
  for (const char* other : {"written by hand\r\n", "FMVVISTA.AMV: 40 bytes read\r\n",
                            "FMAVP.AMV: 40 bytes read (CRC 0000000F), 20 bytes left: shrunk by "
                            "another PC, or not\r\n"}) {
    const auto decoded = MaintenanceMark::Decode(Bytes(first + other));
    ASSERT_TRUE(decoded) << other;
    EXPECT_TRUE(decoded->notes.empty()) << other;
  }
}

// Name, size and CRC of each member all enter the digest, and so does their order, so the same
// members listed the other way round give another number.
TEST(MaintenanceMark, TheDigestTellsArchivesApart) {
  const std::vector<ArchiveMember> one{{"FMPARAM.ARQ", 500, 0x1111, 0, 0},
                                       {"FMVVISTA.AMV", 40, 0x2222, 0, 0}};
  std::vector<ArchiveMember> sizeDiffers = one, crcDiffers = one, nameDiffers = one;
  sizeDiffers[1].size = 60;
  crcDiffers[0].crc = 0x1112;
  nameDiffers[1].name = "FMAVP.AMV";
  const std::uint32_t digest = ArchiveDigest(one);
  EXPECT_EQ(ArchiveDigest(one), digest);
  for (const auto* other : {&sizeDiffers, &crcDiffers, &nameDiffers})
    EXPECT_NE(ArchiveDigest(*other), digest);
  EXPECT_NE(ArchiveDigest({one[1], one[0]}), digest);
}

// Besides the fixed names, FM with exactly five digits counts, in either case of letters: FM0001
// has four and FM0001X ends in a letter. The extension must be .ANT.
TEST(MaintenanceMark, ThePreviousVersionsAClosingMakes) {
  struct Case {
    const char* name;
    bool closings;
  } cases[] = {{"FMENCMOV.ANT", true}, {"fmcravul.ant", true}, {"FMCLIRL.ANT", true},
               {"FMCLINDX.ANT", true}, {"FMPRODIX.ANT", true}, {"FMDISTIX.ANT", true},
               {"FMPRODRL.ANT", true}, {"FM00019.ANT", true},  {"fm12345.Ant", true},
               {"README.ANT", false},  {"FM0001.ANT", false},  {"FM0001X.ANT", false},
               {"FMESTAT.ANT", false}, {"FM00019.ARQ", false}};
  for (const auto& c : cases) EXPECT_EQ(IsClosingsPreviousVersion(c.name), c.closings) << c.name;
}

}  // namespace
}  // namespace fm
