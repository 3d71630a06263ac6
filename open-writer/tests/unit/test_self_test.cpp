// The writer self-test against fake writers that differ in each open question:
// the sentinels, the status of a read with blank tracks 1 and 3, an answer to the
// reset, a firmware without the ISO read. Judged by what the report tells
// support and what it suggests for Key_card.ini, and by the writer left reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "FakeSerialWriter.h"
#include "IniReader.h"
#include "WriterTool.h"

using namespace openwriter;
using namespace fakes;

namespace {

// The operator at the self-test: consents to every step but those declined, puts
// the card each step asks for into the writer, and sees each step's summary.
struct Operator : SelfTestHost {
    // The writer in SelfTestRun is built on this same clock, and the host calls below are passed
    // on to it. Waiting, ESC, the trace of what was sent and the count of warnings therefore all
    // belong to one timeline.
    FakeHost clock;
    std::set<SelfTestStep> declined;
    std::function<void(SelfTestStep)> onConsent;
    std::vector<SelfTestStep> done;
    std::vector<std::string> summaries;

    // A declined step is turned away before onConsent runs, so refusing the blank card step also
    // leaves the card in the writer as it was.
    bool Consent(SelfTestStep step) override {
        if (declined.count(step)) return false;
        if (onConsent) onConsent(step);
        return true;
    }
    // Steps and summaries grow together, so their sizes count the steps that were run, not those
    // that were declined.
    void StepDone(SelfTestStep step, const std::string& summary) override {
        done.push_back(step);
        summaries.push_back(summary);
    }
    uint64_t NowMs() override { return clock.NowMs(); }
    void Sleep(uint32_t ms) override { clock.Sleep(ms); }
    void CallStarted() override { clock.CallStarted(); }
    void SwipeStarted(SwipeRequest request) override { clock.SwipeStarted(request); }
    void ResultUnknown() override { clock.ResultUnknown(); }
    void WriterMayStillWrite() override { clock.WriterMayStillWrite(); }
    bool CancelRequested() override { return clock.CancelRequested(); }
    void CallEnded() override { clock.CallEnded(); }
};

// The operator has to be declared before the writer, which takes a reference to its clock: members
// are built in the order of declaration. The callback set below holds this object's address, so a
// copy of a run would still change the first run's writer.
struct SelfTestRun {
    Operator op;
    FakeWriter writer{op.clock};
    RecordingLog log;
    SelfTestRun() {
        // A writer that answers reads in the manuals' layout (empty fields, no
        // sentinels, 30), unless a case says otherwise.
        writer.readLayout = ReadLayout::Manuals();
        // The card the operator may overwrite holds nothing on tracks 1 and 3; for
        // the last step the operator takes a blank card.
        op.onConsent = [this](SelfTestStep step) {
            // Consent is given before the step begins, so the card is already blank on all three
            // tracks when the read starts. Until then the card written in the write step stays in
            // place, which is what the test card's read needs.
            if (step == SelfTestStep::ReadBlankCard) writer.card = writer.track1 = writer.track3 = "";
        };
    }
    // The fake writer stands in the place of the link and the operator in that of the host, so a
    // whole run passes without real time or hardware.
    SelfTestReport Run() { return RunSelfTest(SerialSettings{}, writer, op, log); }
};

// Matches the full name, which is the step, a colon and the exchange, as in "settings: track 2
// density". The pointer leads into the report and lasts only as long as the report does; a name
// not found gives null, so callers assert before they use it.
const SelfTestExchange* Find(const SelfTestReport& report, const std::string& name) {
    const auto e = std::find_if(report.exchanges.begin(), report.exchanges.end(),
                                [&](const SelfTestExchange& x) { return x.name == name; });
    return e == report.exchanges.end() ? nullptr : &*e;
}

// A search by bytes, which works for the Chinese sentences as well, since both sides hold the same
// encoding.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Each case changes one fresh run, lets the whole self-test go through, and checks the report, the
// suggested settings and the state the writer is left in. Most findings are optional: an empty one
// means not learnt, which is not the same as a finding of no.
TEST(SelfTest, EachWritersAnswersAreFoundAndOnlyFindingsSuggestSettings) {
    using Steps = std::set<SelfTestStep>;
    struct Case {
        const char* name;
        std::function<void(SelfTestRun&)> arrange;
        std::function<void(const SelfTestReport&)> expect;
        std::vector<std::string> suggested;  // "key=value"
        // Seven is the full run. One step declined leaves 6, the three card steps declined leave
        // 4, and a silent writer ends the run after 1. The same number must match the openings of
        // the link.
        size_t stepsRun = 7;
    } cases[] = {
        {"a writer as the library assumes it",
         [](SelfTestRun&) {},
         [](const SelfTestReport& r) {
             EXPECT_TRUE(r.answers);
             EXPECT_EQ(r.firmware, "REVH3.01");
             // Comparing an optional with false also proves it holds a value, since an empty one
             // equals neither true nor false. So this says the writer was listened to and stayed
             // silent, not that nobody asked.
             EXPECT_EQ(r.resetAnswered, false);
             EXPECT_EQ(r.writeStatus, 0x30);
             EXPECT_EQ(r.readRefused, false);
             EXPECT_EQ(r.sentinels, false);
             EXPECT_EQ(r.testCardReadsBack, true);
             EXPECT_EQ(r.blankTracksStatus, 0x30);
             EXPECT_EQ(r.blankCardStatus, 0x30);
             EXPECT_EQ(r.blankMarkers, false);
             EXPECT_EQ(r.coercivityAnswered, false);
             EXPECT_FALSE(r.stopped);
         },
         {}},
        {"a real writer: markers, sentinels, 31 when a track is blank, lowercase h to 1B 64",
         [](SelfTestRun& t) {
             t.writer.readLayout = ReadLayout{};
             t.writer.answers[{0x1B, 0x64}] = {0x1B, 'h'};
         },
         [](const SelfTestReport& r) {
             // The status is 31 and still nothing is suggested: the blank tracks come with
             // markers, and those tell the library enough. The manuals' layout with the same 31
             // gets a suggestion further down.
             EXPECT_EQ(r.testCardReadsBack, true);
             EXPECT_EQ(r.sentinels, true);
             EXPECT_EQ(r.blankMarkers, true);
             EXPECT_EQ(r.blankTracksStatus, 0x31);
             EXPECT_EQ(r.blankCardStatus, 0x31);
             EXPECT_EQ(r.coercivityAnswered, true);
             EXPECT_EQ(r.coercivity, "h");
         },
         {}},
        {"the operator declines the write: the card in hand proves nothing of the writer",
         [](SelfTestRun& t) {
             t.writer.readLayout = ReadLayout{};
             t.writer.card = "000042";
             t.op.declined = Steps{SelfTestStep::WriteTestCard};
         },
         [](const SelfTestReport& r) {
             // The read step still runs, so the sentinels and the markers are learnt from whatever
             // card is there. The number on it was not put there by this run, so whether it reads
             // back, and what status blank tracks give behind a good track 2, both stay open.
             EXPECT_FALSE(r.writeStatus.has_value());
             EXPECT_FALSE(r.testCardReadsBack.has_value());
             EXPECT_FALSE(r.blankTracksStatus.has_value());
             EXPECT_EQ(r.sentinels, true);
             EXPECT_EQ(r.blankMarkers, true);
         },
         {}, 6},
        {"a writer that returns the sentinels", [](SelfTestRun& t) { t.writer.readLayout.sentinels = true; },
         [](const SelfTestReport& r) {
             EXPECT_EQ(r.sentinels, true);
             EXPECT_EQ(r.testCardReadsBack, true);
         },
         {}},
        {"a writer that ends a read in 31 when tracks 1 and 3 are blank",
         [](SelfTestRun& t) { t.writer.readLayout.blankTrackStatus = 0x31; },
         [](const SelfTestReport& r) {
             // All three conditions for a suggestion meet here: the number came back, the status
             // was an error, and the blank tracks were empty fields without markers.
             EXPECT_EQ(r.testCardReadsBack, true);
             EXPECT_EQ(r.blankMarkers, false);
             EXPECT_EQ(r.blankTracksStatus, 0x31);
             EXPECT_EQ(r.blankCardStatus, 0x31);
         },
         {"BlankTrackStatus=31"}},
        {"a writer that answers the reset 40 ms late",
         [](SelfTestRun& t) {
             t.writer.resetAnswer = {0x1B, 0x30};
             t.writer.resetAnswerDelayMs = 40;
         },
         [](const SelfTestReport& r) {
             // 40 ms lies well inside the 1000 ms the reset step listens, so the late answer is
             // caught and timed there, and the write in a later step still gets its own status.
             EXPECT_EQ(r.resetAnswered, true);
             EXPECT_EQ(r.resetAnswer, "1B 30");
             EXPECT_EQ(r.resetAnswerMs, 40u);
             EXPECT_EQ(r.writeStatus, 0x30);
             EXPECT_EQ(r.testCardReadsBack, true);
         },
         {}},
        {"a firmware without the ISO read", [](SelfTestRun& t) { t.writer.refusesRead = true; },
         [](const SelfTestReport& r) {
             // A refused read is a finding, while all that only a read could teach stays empty.
             // The steps are not cut short: the count is still 7, and the write has its status.
             EXPECT_EQ(r.readRefused, true);
             EXPECT_EQ(r.writeStatus, 0x30);
             EXPECT_FALSE(r.testCardReadsBack.has_value());
             EXPECT_FALSE(r.sentinels.has_value());
             EXPECT_FALSE(r.blankTracksStatus.has_value());
         },
         {"Verify=Never"}},
        {"a test card with data on tracks 1 and 3: what blank tracks give is not learnt",
         [](SelfTestRun& t) {
             // This writer would earn BlankTrackStatus=31, as in the case above, but a read of a
             // card with data on tracks 1 and 3 says nothing of blank ones. The blank card's 31 is
             // recorded and suggests nothing, because there was no number on track 2 to read well.
             t.writer.readLayout.blankTrackStatus = 0x31;
             t.writer.track1 = "B1234^OLD^";
             t.writer.track3 = "0123";
         },
         [](const SelfTestReport& r) {
             EXPECT_EQ(r.testCardReadsBack, true);
             EXPECT_FALSE(r.blankTracksStatus.has_value());
             EXPECT_EQ(r.blankCardStatus, 0x31);
         },
         {}},
        {"a write that fails: the card does not read back",
         [](SelfTestRun& t) { t.writer.swipes = {{{0x1B, 0x31}, 500, false}}; },
         [](const SelfTestReport& r) {
             // False rather than empty: the card was read and did not carry the number. Without a
             // good track 2 the status of that read cannot be put down to the blank tracks, so it
             // is left out.
             EXPECT_EQ(r.writeStatus, 0x31);
             EXPECT_EQ(r.testCardReadsBack, false);
             EXPECT_FALSE(r.blankTracksStatus.has_value());
         },
         {}},
        {"a writer of one coercivity: the write goes without the selection",
         [](SelfTestRun& t) { t.writer.answers[kHiCo] = {0x1B, 0x41}; },
         [](const SelfTestReport& r) {
             // The refused selection does not stop the write. It appears as a note naming
             // Coercivity=Keep and not as a suggested setting, which is why the list below is
             // empty.
             EXPECT_EQ(r.writeStatus, 0x30);
             EXPECT_EQ(r.testCardReadsBack, true);
             EXPECT_TRUE(std::any_of(r.notes.begin(), r.notes.end(),
                                     [](const std::string& n) { return Has(n, "Coercivity=Keep"); }));
         },
         {}},
        {"a writer of one coercivity, the settings step declined: the write finds it out itself",
         [](SelfTestRun& t) {
             // With the settings step skipped, the write step is the first to meet the refusal and
             // has to get past it by itself.
             t.writer.answers[kHiCo] = {0x1B, 0x41};
             t.op.declined = Steps{SelfTestStep::Settings};
         },
         [](const SelfTestReport& r) {
             EXPECT_EQ(r.writeStatus, 0x30);
             EXPECT_EQ(r.testCardReadsBack, true);
         },
         {}, 6},
        {"no writer answers: nothing after the communication test",
         [](SelfTestRun& t) { t.writer.silentTests = 99; },
         [](const SelfTestReport& r) {
             // Everything past the communication step stays unlearnt, the firmware included, and
             // the count of 1 shows that no further step was even tried.
             EXPECT_FALSE(r.answers);
             EXPECT_TRUE(r.firmware.empty());
             EXPECT_FALSE(r.resetAnswered.has_value());
             EXPECT_FALSE(r.writeStatus.has_value());
         },
         {}, 1},
        {"the operator declines the steps that need cards",
         [](SelfTestRun& t) {
             // The four steps left are communication, firmware, reset and settings. None of them
             // needs a card, so the reset is still learnt.
             t.op.declined = Steps{SelfTestStep::WriteTestCard, SelfTestStep::ReadTestCard, SelfTestStep::ReadBlankCard};
         },
         [](const SelfTestReport& r) {
             EXPECT_EQ(r.resetAnswered, false);
             EXPECT_FALSE(r.writeStatus.has_value());
             EXPECT_FALSE(r.readRefused.has_value());
             EXPECT_FALSE(r.sentinels.has_value());
             EXPECT_FALSE(r.blankCardStatus.has_value());
         },
         {}, 4},
        {"ESC while the writer waits for the test card",
         [](SelfTestRun& t) {
             // No card ever comes, so ESC, 3000 ms into the write request, is what ends the wait.
             // The interrupted write counts as a step done, four before it and itself making 5,
             // and the two reads after it are not run.
             t.writer.swipeAfterMs = kNever;
             t.op.clock.escAfter[SwipeRequest::Write] = 3000;
         },
         [](const SelfTestReport& r) {
             EXPECT_TRUE(r.stopped);
             EXPECT_FALSE(r.writeStatus.has_value());
             EXPECT_FALSE(r.testCardReadsBack.has_value());
         },
         {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelfTestRun t;
        c.arrange(t);
        const SelfTestReport report = t.Run();
        c.expect(report);
        // The lists are compared whole, so a suggestion too many fails as surely as one that is
        // missing, and the order counts.
        std::vector<std::string> suggested;
        for (const SuggestedSetting& s : SuggestedSettings(report)) {
            suggested.push_back(s.key + "=" + s.value);
            EXPECT_FALSE(s.why.empty());
        }
        EXPECT_EQ(suggested, c.suggested);
        EXPECT_EQ(t.op.done.size(), c.stepsRun) << t.log.All();
        // One opening for each step: the link is not kept open from one step to the next, so each
        // step has its own closing reset to check below.
        EXPECT_EQ(t.writer.opens, static_cast<int>(c.stepsRun));
        // Never left armed, and every opening of the link ends with the reset.
        EXPECT_FALSE(t.writer.WouldWriteALaterSwipe());
        EXPECT_EQ(t.op.clock.mayStillWrite, 0);
        // Walks through the trace and remembers the last command sent; at each close that command
        // has to be the reset, 1B 61.
        std::string lastTx;
        int closes = 0;
        for (const std::string& entry : t.op.clock.trace) {
            if (entry.rfind("TX ", 0) == 0) lastTx = entry;
            if (entry == "close") {
                ++closes;
                EXPECT_EQ(lastTx, "TX 1B 61") << "opening " << closes;
                // Forgotten at each close, so an opening that sent nothing cannot pass on the
                // reset of the one before it.
                lastTx.clear();
            }
        }
        // Equal counts show that no opening was left without its close, which the walk above would
        // not notice.
        EXPECT_EQ(closes, t.writer.opens);
        const std::string text = SelfTestReportText(report, "2026-12-16 10:00");
        for (const std::string& s : c.suggested) EXPECT_TRUE(Has(text, s)) << text;
        EXPECT_TRUE(Has(text, "port: COM1")) << text;
    }
}

// Every answer is timed by the host's clock, from the command to the answer's
// last byte, and every exchange appears in the report's text.
TEST(SelfTest, EveryAnswerIsTimedAndReported) {
    SelfTestRun t;
    // Three different delays, so a time booked under the wrong exchange would show.
    t.writer.answerDelay[kTest] = 25;
    t.writer.answerDelay[kFirmware] = 7;
    t.writer.answerDelay[kBpi] = 12;
    t.writer.swipeAfterMs = 2500;
    const SelfTestReport report = t.Run();
    const SelfTestExchange* test = Find(report, "communication: communication test");
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->sent, "1B 65");
    EXPECT_EQ(test->answer, "1B 79");
    EXPECT_EQ(test->answerMs, 25u);
    EXPECT_TRUE(test->answered);
    const SelfTestExchange* firmware = Find(report, "firmware: firmware version 1B 76");
    ASSERT_NE(firmware, nullptr);
    EXPECT_EQ(firmware->answerMs, 7u);
    const SelfTestExchange* density = Find(report, "settings: track 2 density");
    ASSERT_NE(density, nullptr);
    EXPECT_EQ(density->sent, "1B 62 4B");
    EXPECT_EQ(density->answerMs, 12u);
    const SelfTestExchange* reset = Find(report, "reset: reset 1B 61, listening 1000 ms");
    ASSERT_NE(reset, nullptr);
    // An exchange without an answer is still listed, marked as unanswered and with empty text, so
    // the report can show that the reset was tried.
    EXPECT_FALSE(reset->answered);
    EXPECT_TRUE(reset->answer.empty());
    const SelfTestExchange* status = Find(report, "write test card: the write's status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->answer, "1B 30");
    // The time runs from the write command to its status, so it takes in the 2500 ms the operator
    // needs to swipe the card.
    EXPECT_EQ(status->answerMs, 2500u);
    // The digits 1234567890 in ASCII, 31 to 39 and then 30, stand between track 2's mark 1B 02 and
    // track 3's mark 1B 03.
    EXPECT_TRUE(Has(status->sent, "1B 02 31 32 33 34 35 36 37 38 39 30 1B 03")) << status->sent;
    const SelfTestExchange* read = Find(report, "read test card: ISO read 1B 72");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->answerMs, 1000u);  // the fake writer's card comes a second after the read command
    // The manuals' layout has no sentinels, so the digits follow 1B 02 directly. A writer that
    // returns them would put 3B before the digits and 3F after, and this search would not match.
    EXPECT_TRUE(Has(read->answer, "1B 02 31 32 33 34 35 36 37 38 39 30 1B 03")) << read->answer;

    const std::string text = SelfTestReportText(report, "2026-12-16 10:00");
    for (const SelfTestExchange& e : report.exchanges) EXPECT_TRUE(Has(text, e.name + ": sent " + e.sent)) << e.name;
    EXPECT_TRUE(Has(text, "communication: communication test: sent 1B 65; answer 1B 79 after 25 ms")) << text;
    EXPECT_TRUE(Has(text, "when: 2026-12-16 10:00"));
    EXPECT_TRUE(Has(text, "firmware (1B 76): \"REVH3.01\""));
    EXPECT_TRUE(Has(text, "the writer answers a reset: no")) << text;
    EXPECT_TRUE(Has(text, "a read returns track 2's sentinels ; and ?: no")) << text;
    // A full run on a writer that answers everything asked here leaves nothing open. "No" and "no
    // answer" count as learnt.
    EXPECT_FALSE(Has(text, "not learnt")) << text;
    EXPECT_EQ(t.op.summaries.size(), 7u);
    for (const std::string& s : t.op.summaries) EXPECT_FALSE(s.empty());
}

TEST(SelfTest, WhatWasNotLearntSaysSo) {
    // Built by hand with only the port and the answer to the communication test set, so each of
    // the lines below has to come from an empty finding and may not turn into a "no".
    SelfTestReport report;
    report.port = "COM4";
    report.answers = true;
    const std::string text = SelfTestReportText(report, "now");
    for (const char* line : {"firmware (1B 76): not learnt", "the writer answers a reset: not learnt",
                             "status of the test card's write: not learnt", "ISO read 1B 72: not learnt",
                             "a read returns track 2's sentinels ; and ?: not learnt",
                             "status of a read of a blank card: not learnt",
                             "coercivity asked with 1B 64 after the settings: not learnt",
                             "a blank track comes as: not learnt"})
        EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
    EXPECT_TRUE(SuggestedSettings(report).empty());
}

// Only a finding suggests a setting: a refused ISO read, or the test card read
// back with the number but in an error status while tracks 1 and 3 were blank.
TEST(SelfTest, SettingsAreSuggestedOnlyForFindings) {
    // The reports are filled in by hand, without a run, so each rule for a suggestion can be tried
    // alone. Fields a case does not set stay empty.
    struct Case {
        const char* name;
        std::function<void(SelfTestReport&)> arrange;
        std::vector<std::string> suggested;
    } cases[] = {
        {"nothing learnt", [](SelfTestReport&) {}, {}},
        {"the ISO read refused", [](SelfTestReport& r) { r.readRefused = true; }, {"Verify=Never"}},
        {"the ISO read taken", [](SelfTestReport& r) { r.readRefused = false; }, {}},
        {"the number read back in 3A, tracks 1 and 3 blank as empty fields",
         [](SelfTestReport& r) {
             // Number read back, status not 30, no markers: the suggestion carries the status
             // itself as two hex digits, here 3A, and not a fixed value.
             r.testCardReadsBack = true;
             r.blankTracksStatus = 0x3A;
             r.blankMarkers = false;
         },
         {"BlankTrackStatus=3A"}},
        {"the number read back in 31, tracks 1 and 3 marked 1B 2B: the markers tell the library",
         [](SelfTestReport& r) {
             // The same as the case before except for the markers, and these alone are enough to
             // drop the suggestion.
             r.testCardReadsBack = true;
             r.blankTracksStatus = 0x31;
             r.blankMarkers = true;
         },
         {}},
        {"the number read back in 30", [](SelfTestReport& r) {
             r.testCardReadsBack = true;
             r.blankTracksStatus = 0x30;
         }, {}},
        {"31 without the number read back", [](SelfTestReport& r) {
             // An error status may come from the failed track 2 itself, so without the number it
             // proves nothing about blank tracks.
             r.testCardReadsBack = false;
             r.blankTracksStatus = 0x31;
         }, {}},
        {"a blank card read in 31 proves nothing about track 2", [](SelfTestReport& r) { r.blankCardStatus = 0x31; },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelfTestReport report;
        c.arrange(report);
        std::vector<std::string> suggested;
        for (const SuggestedSetting& s : SuggestedSettings(report)) suggested.push_back(s.key + "=" + s.value);
        EXPECT_EQ(suggested, c.suggested);
    }
}

// What the self-test suggests, written into Key_card.ini and read by the library,
// changes what a card's call tells the operator on that writer, and only there.
TEST(SelfTest, TheLibraryFollowsWhatTheSelfTestFound) {
    // The path is the one a finding takes in use: the run's report, the suggestions, the text of
    // the ini file, the parsed configuration, and then one card issued with it on a writer that
    // behaves the same way.
    struct Case {
        const char* name;
        std::function<void(FakeWriter&)> writer;
        int32_t code;       // a card whose status lost its 1B, on this writer with the settings suggested
        std::string swipes; // what the operator was asked: W write, C check
        bool notice;
    } cases[] = {
        {"a real writer (markers, sentinels, 31): nothing suggested, the check swipe confirms the card",
         [](FakeWriter& w) { w.readLayout = ReadLayout{}; }, kIssued, "WC", false},
        {"reads end in 31 with tracks 1 and 3 blank: the check swipe confirms the card",
         [](FakeWriter& w) {
             w.readLayout = ReadLayout::Manuals();
             w.readLayout.blankTrackStatus = 0x31;
         },
         kIssued, "WC", false},
        {"the ISO read refused: the notice at once, no check swipe the writer cannot make",
         [](FakeWriter& w) {
             // The refusal leads to Verify=Never, so the call asks for the write swipe alone, "W".
             // The card does carry the number, but with no check to prove it the outcome is
             // kUnexpectedReply together with the notice.
             w.readLayout = ReadLayout::Manuals();
             w.refusesRead = true;
         },
         kUnexpectedReply, "W", true},
        {"a writer as the library assumes: nothing suggested, the check swipe confirms the card",
         [](FakeWriter& w) { w.readLayout = ReadLayout::Manuals(); }, kIssued, "WC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelfTestRun t;
        c.writer(t.writer);
        const SelfTestReport report = t.Run();
        // Starts from a file that already has a comment, the section, one key and CRLF line ends,
        // so the suggestions are edited into existing text and not into an empty one.
        std::string ini = "; Key_card.ini\r\n[writer]\r\nCoercivity=HiCo\r\n";
        for (const SuggestedSetting& s : SuggestedSettings(report)) {
            std::string why;
            // An edit that cannot be made gives no text and puts the reason into why. The result
            // replaces ini, so a second suggestion is added to the first and does not overwrite
            // it.
            const auto edited = SetIniValue(ini, "writer", s.key, s.value, why);
            ASSERT_TRUE(edited.has_value()) << why;
            ini = *edited;
        }
        // Just these three keys are carried over from the text. A key that the self-test suggests
        // in future has to be added here, or it would never reach the call.
        WriterIni values;
        values.coercivity = ProfileValue(ini, "writer", "Coercivity").value_or("");
        values.verify = ProfileValue(ini, "writer", "Verify").value_or("");
        values.blankTrackStatus = ProfileValue(ini, "writer", "BlankTrackStatus").value_or("");
        const WriterConfig config = ParseWriterConfig(values);
        // A suggested value has to be one the library's own parser accepts without comment.
        EXPECT_TRUE(config.notes.empty());

        // A new host and a new writer, arranged like the first: only the settings pass from the
        // self-test to this call, not the clock, the card or the swipes.
        FakeHost host;
        FakeWriter writer(host);
        c.writer(writer);
        writer.status = {0x30};  // the write's status without its 1B: only the card can tell
        RecordingLog log;
        const Outcome outcome = IssueCard(CardRequest{"1,9600,N,8,1", "000042", 2}, config, writer, host, log);
        // The card is written in all the cases, so the different outcomes come only from what the
        // library could find out about it.
        EXPECT_EQ(writer.card, "000042");
        EXPECT_EQ(outcome.code, c.code) << outcome.reason << "\n" << ini;
        EXPECT_EQ(host.requests, c.swipes);
        EXPECT_EQ(host.notices, c.notice ? 1 : 0);
    }
}

// What the operator reads at the end of the self-test: each finding, what was not
// learnt said so, and no conclusion from a step declined or stopped.
TEST(SelfTest, TheOperatorReadsOnlyWhatTheTestLearnt) {
    using Steps = std::set<SelfTestStep>;
    // The three sentences the findings can close with: no extra setting is needed, some are needed
    // and follow below, or the test did not learn enough to tell. Each case expects exactly one of
    // them as its last line.
    const std::string needsNone = "这台读写机不需要在 Key_card.ini 里另加设置。";
    const std::string needsSome = "这台读写机要在 Key_card.ini 里另加设置，见下。";
    const std::string cannotTell = "自检没有学到需要的结果，不能断定 Key_card.ini 里是否要另加设置。";
    struct Case {
        const char* name;
        std::function<void(SelfTestRun&)> arrange;
        // Both lists are searched for in all the lines joined together, so a part may stand
        // anywhere; the closing sentence alone is compared whole and in its place.
        std::vector<std::string> has, lacks;
        std::string last;
        std::vector<std::string> reported = {};  // in the report for support
    } cases[] = {
        {"a real writer",
         [](SelfTestRun& t) {
             t.writer.readLayout = ReadLayout{};
             t.writer.answers[{0x1B, 0x64}] = {0x1B, 'h'};
         },
         {"空着的磁道读出为标记 1B 2B。", "读出的磁道带起止符（; … ?）。",
          "磁道 1、3 空着时，读卡的状态：1B 31（报错）。", "读空白卡的状态：1B 31（报错）。",
          "问抗磁命令 1B 64，读写机答 h（高抗磁，小写）。", "测试卡的磁道 2 读出来和写的一样。", "固件版本：REVH3.01。"},
         {"没有学到", "停止"},
         needsNone,
         {"a blank track comes as: the marker 1B 2B", "a read returns track 2's sentinels ; and ?: yes",
          "coercivity asked with 1B 64 after the settings: 1B \"h\" (Hi-Co, lowercase)",
          "status of a read whose tracks 1 and 3 are blank, track 2 read well: 31 (an error status)"}},
        {"a real writer, the test card's tracks 1 and 3 hold data: the blank card shows the markers",
         [](SelfTestRun& t) {
             // The read of the test card teaches nothing about blank tracks, but the blank card
             // shows the markers. That is enough to say no setting is needed, although one line
             // still reads as not learnt.
             t.writer.readLayout = ReadLayout{};
             t.writer.track1 = "B1234^OLD^";
             t.writer.track3 = "0123";
         },
         {"空着的磁道读出为标记 1B 2B。", "磁道 1、3 空着时，读卡的状态：没有学到。", "读空白卡的状态：1B 31（报错）。"},
         {"停止"},
         needsNone},
        {"a writer of empty fields, the test card's tracks 1 and 3 hold data, no blank card",
         [](SelfTestRun& t) {
             // The same loaded card on a writer of empty fields, and no blank card to make up for
             // it: what a blank track looks like stays unknown, so the verdict has to be left
             // open.
             t.writer.readLayout.blankTrackStatus = 0x31;
             t.writer.track1 = "B1234^OLD^";
             t.writer.track3 = "0123";
             t.op.declined = Steps{SelfTestStep::ReadBlankCard};
         },
         {"磁道 1、3 空着时，读卡的状态：没有学到。", "空着的磁道读出什么：没有学到。"},
         {needsNone},
         cannotTell},
        {"a writer of empty fields ending a read of blank tracks in 31",
         [](SelfTestRun& t) { t.writer.readLayout.blankTrackStatus = 0x31; },
         {"空着的磁道读出为空字段（没有标记）。", "读出的磁道不带起止符。",
          "磁道 1、3 空着时，读卡的状态：1B 31（报错）。", "读写机不应答问抗磁命令 1B 64。"},
         {"没有学到"},
         needsSome,
         {"a blank track comes as: an empty field", "coercivity asked with 1B 64 after the settings: no answer",
          "[writer] BlankTrackStatus=31"}},
        {"the write declined",
         [](SelfTestRun& t) {
             // The card holds 000042 while the self-test writes 1234567890. Without a write there
             // is nothing to compare, so the sentence that the two differ, 不一样, must not appear.
             t.writer.card = "000042";
             t.op.declined = Steps{SelfTestStep::WriteTestCard};
         },
         {"写测试卡的状态：没有学到。", "测试卡的磁道 2 读出来和写的是否一样：没有学到。",
          "磁道 1、3 空着时，读卡的状态：没有学到。"},
         {"不一样", needsNone},
         cannotTell},
        {"ESC while the writer waits for the test card",
         [](SelfTestRun& t) {
             // The findings must say that the test stopped early, and an interrupted write may not
             // be turned into a card that reads back wrong.
             t.writer.swipeAfterMs = kNever;
             t.op.clock.escAfter[SwipeRequest::Write] = 3000;
         },
         {"自检没有做完就停止了。", "读写机是否接受读卡命令 1B 72：没有学到。", "读空白卡的状态：没有学到。"},
         {"不一样", needsNone},
         cannotTell},
        {"stopped at the write step's question (停止)",
         [](SelfTestRun& t) {
             // Stopping at the question is played as a refusal of all three card steps, so what
             // the four steps before them found is still reported and only the verdict stays open.
             t.op.declined = Steps{SelfTestStep::WriteTestCard, SelfTestStep::ReadTestCard, SelfTestStep::ReadBlankCard};
             t.op.onConsent = [&t](SelfTestStep) {};
         },
         {"读写机是否接受读卡命令 1B 72：没有学到。", "空着的磁道读出什么：没有学到。"},
         {needsNone},
         cannotTell},
        {"the writer gone while it waits for the test card",
         [](SelfTestRun& t) {
             // The writer has to go during the wait, so 8000 must fall after the four earlier
             // steps have ended. Steps that took longer would move the loss into another step and
             // change the findings expected here.
             t.writer.swipeAfterMs = kNever;
             t.writer.unplugAt = 8000;
         },
         {"读写机是否接受读卡命令 1B 72：没有学到。", "写测试卡的状态：没有学到。", "端口故障或读写机已断开，自检没有做完。"},
         {needsNone},
         cannotTell},
        {"no writer answers", [](SelfTestRun& t) { t.writer.silentTests = 99; },
         {"读写机没有应答通讯测试。", "固件版本：没有学到。", "读写机是否应答复位：没有学到。"},
         {needsNone},
         cannotTell},
        {"a firmware without the ISO read", [](SelfTestRun& t) { t.writer.refusesRead = true; },
         {"读写机拒绝读卡命令 1B 72。"},
         {needsNone},
         needsSome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelfTestRun t;
        c.arrange(t);
        const SelfTestReport report = t.Run();
        // The operator's sentences and the report for support are made from the same report, so
        // each case can check that the two tell the same story in their own words.
        const std::vector<std::string> lines = SelfTestFindings(report);
        const std::string text = SelfTestReportText(report, "now");
        for (const std::string& part : c.reported) EXPECT_TRUE(Has(text, part)) << part << "\n" << text;
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        for (const std::string& part : c.has) EXPECT_TRUE(Has(all, part)) << part << "\n" << all;
        for (const std::string& part : c.lacks) EXPECT_FALSE(Has(all, part)) << part << "\n" << all;
        // Asserted first, because back() on an empty list is undefined. The check at the end of
        // the loop takes each line's last three bytes, the length of the Chinese full stop in
        // UTF-8; a line shorter than that would make substr throw.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.last) << all;
        // Whole Chinese sentences: no line is only a word, each ends in a full stop.
        for (const std::string& line : lines) EXPECT_EQ(line.substr(line.size() - 3), "。") << line;
    }
}
