// What the operator's writer tool does with the writer, beside issuing cards:
// find its port, read cards back to check them, and a self-test that asks the
// writer what only the writer can answer (does a read return the sentinels, does
// a blank track 1 or 3 end a read in an error status, does the firmware take the
// ISO read, does it answer the reset). Portable: written against the same link
// and host as a card's call, so that it runs the same on Windows and against
// fakes. The writer tool's core, beside the protocol core that Key_card.dll links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CardRead.h"
#include "Conversation.h"

namespace openwriter {

// ---------------------------------------------------------------- finding the writer

// Whether a writer answers the communication test on a port, for the operator's
// tool that finds the writer's port; never part of a card's call.
struct WriterAnswer {
    bool answers = false;
    std::string firmware;  // what it says to 1B 76, e.g. "REVU3.01"; empty when nothing
    std::string reason;    // why not, when it does not answer
};
WriterAnswer ProbeWriter(const SerialSettings& settings, WriterLink& link, WriterHost& host, DiagnosticLog& log);

// ---------------------------------------------------------------- reading a card

// Opens the link, resets the writer, makes sure it answers the communication
// test, sets the track format a card's call sets (so a read decodes as the
// write encoded), sends the ISO read and waits for a card (ESC, or timeoutSeconds
// when not 0), then resets the writer and closes the link.
// The host's SwipeStarted(SwipeRequest::Check) says the writer waits for a card.
CardRead ReadOneCard(const SerialSettings& settings, WriterLink& link, WriterHost& host, DiagnosticLog& log,
                     uint32_t timeoutSeconds = 0);

// What a card read says to the operator checking a stack of cards.
struct CheckedCard {
    enum class Mark { Expected, Other, Blank, Unreadable };
    Mark mark = Mark::Unreadable;
    std::string number;      // track 2 without its sentinels, when it holds a well-formed number
    bool track1Data = false; // track 1 holds something
    bool track3Data = false; // track 3 holds something
    std::string detail;      // why unreadable, in short (a list column): the status, the marker 1B 2A, a broken block …
    bool readTwice = false;  // set by MarkRepeats: the number was read before in the list
};

// Marks one read against the expected number (may be empty: no expectation).
// A well-formed track 2 gives a number when the read is clean (status 30), or
// when a blank or unreadable track 1 or 3 accounts for its error status; a
// track 2 marked blank (1B 2B) is a blank card whatever the status.
CheckedCard CheckCard(const CardRead& read, const std::string& expected);

// Marks every card whose number came earlier in the list.
void MarkRepeats(std::vector<CheckedCard>& cards);

// The numbered run the operator checks, among the numbers read: numbers of
// decimal digits of one width (at most 19: 64 bits), split where more numbers
// are missing between two neighbours than kRunGap or the count of numbers of
// that width read (unless no two would then stay together: two cards far apart
// are still the ends of one run). Of several runs, the one of the most numbers,
// and of runs as long, the one read first. Every other number read is a stray
// (another width, not decimal, far from the run): named, never hiding a gap.
struct NumberRun {
    std::string first, last;           // the run's lowest and highest number; empty when no run was read
    std::vector<std::string> missing;  // the numbers missing between them, at most limit of them, in order
    uint64_t missingTotal = 0;         // how many are missing in all
    std::vector<std::string> strays;   // the numbers read not of the run, each once, in the order read
};
constexpr uint64_t kRunGap = 100;
NumberRun MissingNumbers(const std::vector<CheckedCard>& cards, size_t limit);

// The next number of a run after number (same width, leading zeros kept);
// empty when number is not decimal digits or would overflow its width.
std::string NextNumber(const std::string& number);

// ---------------------------------------------------------------- the self-test

// One step of the self-test, in the order they run.
enum class SelfTestStep {
    Communication,  // reset, then the communication test, timed
    Firmware,       // 1B 76
    Settings,       // each setting a card's call sends, and its answer
    ResetAnswer,    // a reset, then listening: does the writer answer it, and after how long
    WriteTestCard,  // needs a card the operator may overwrite: the test number written, its status
    ReadTestCard,   // the same card read back: sentinels or not, what blank tracks 1 and 3 give
    ReadBlankCard,  // optional, a blank card: what a read of three blank tracks gives
};

// What the host of a self-test does besides a card's host: asks before each step.
class SelfTestHost : public WriterHost {
public:
    // Before a step: true runs it, false skips it. Steps that need a card say so.
    virtual bool Consent(SelfTestStep step) = 0;
    // After a step, what it found, one line in words (for the window).
    virtual void StepDone(SelfTestStep step, const std::string& summary) = 0;
};

// The number written onto the test card (track 2).
constexpr char kSelfTestNumber[] = "1234567890";

// One exchange of the self-test: what was sent, what came back, and after how long.
struct SelfTestExchange {
    std::string name;      // "communication test", "track 2 density" …
    std::string sent;      // hex
    std::string answer;    // hex, empty when nothing came
    uint32_t answerMs = 0; // from the command's last byte to the answer's last byte
    bool answered = false;
};

// What the self-test found. A finding left empty (nullopt) was not learnt:
// the step was skipped or could not tell.
struct SelfTestReport {
    std::string port;                       // "COM1" from the settings; the Windows layer names "USB" itself
    bool answers = false;                   // the writer answered the communication test
    std::string firmware;                   // what 1B 76 said
    std::vector<SelfTestExchange> exchanges;
    std::optional<bool> resetAnswered;      // the writer said something after a reset
    std::string resetAnswer;                // hex, when it did
    uint32_t resetAnswerMs = 0;
    std::optional<uint8_t> writeStatus;     // the test card's write status
    std::optional<bool> readRefused;        // the writer refused 1B 72
    std::optional<bool> coercivityAnswered; // the writer answered 1B 64 (asked after the settings: Hi-Co selected, unless refused)
    std::string coercivity;                 // what came after its 1B ("h", "H", "L" …), printable
    std::optional<bool> sentinels;          // a read returns track 2 between ; and ?
    std::optional<bool> blankMarkers;       // a blank track comes as the marker 1B 2B (true) or an empty field (false)
    std::optional<bool> testCardReadsBack;  // track 2 of the test card read back as written
    std::optional<uint8_t> blankTracksStatus; // the status of a read whose tracks 1 and 3 were blank (test card)
    std::optional<uint8_t> blankCardStatus;   // the status of a read of a blank card
    std::vector<std::string> notes;         // other observations, in words
    bool stopped = false;                   // the operator stopped the test before its end
    bool writerLost = false;                // the port failed or the writer stopped answering: the test ended there
};

// Runs the steps the operator consents to, in order, each on a fresh opening of
// the link; the writer is reset at every end.
SelfTestReport RunSelfTest(const SerialSettings& settings, WriterLink& link, SelfTestHost& host, DiagnosticLog& log);

// The plain-text report for support: every exchange with its times, and the findings.
std::string SelfTestReportText(const SelfTestReport& report, const std::string& when);

// A Key_card.ini setting the self-test's findings call for, with why (Chinese,
// for the operator).
struct SuggestedSetting {
    std::string key, value, why;
};
std::vector<SuggestedSetting> SuggestedSettings(const SelfTestReport& report);

// What the self-test found, for the operator: one Chinese sentence a line, what
// was not learnt said so. The last line says whether Key_card.ini needs a
// setting: none suggested is only said to need none once every finding a
// setting depends on was learnt.
std::vector<std::string> SelfTestFindings(const SelfTestReport& report);

// ---------------------------------------------------------------- Key_card.ini

// The file's text with key=value in [section]: the key's line replaced where it
// is, or added at the section's end, or the section added at the file's end.
// Every other line, comment and blank line stays as it was, byte for byte, and
// so does the file's encoding (ANSI/GBK, UTF-8, or UTF-16 LE with its mark) and
// its line ends. A file without a byte-order mark is read as Windows reads it,
// in the ANSI code page (GBK). section, key and value are printable ASCII (no
// ']' in the section, no '=' in the key, no blank at either end of any), so that
// the line means to the program what was written. nullopt, with why, for a file
// this cannot edit safely (too large, UTF-16 with an odd length or big-endian)
// or for a name or value outside those rules.
constexpr size_t kMaxIniBytes = 1 << 20;
std::optional<std::string> SetIniValue(const std::string& file, const std::string& section, const std::string& key,
                                       const std::string& value, std::string& why);

}  // namespace openwriter
