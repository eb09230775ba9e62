/*
 * Tests the camera QR scanner at four levels: the enrolment payload parser TryParseQRCode and the
 * log lines it reports, the frame gate, the image decoder, and the scanner window fed frames
 * through its video sink. The window tests subscribe to TQRCodeScannedMessage, open the one
 * scanner through ShowScanner and push frames with Feed. They can swap in a decoder that blocks on
 * a condition variable, so a decode stays open while more frames arrive. TearDown releases any
 * held decoder before deleting the window, then waits until the global thread pool has no active
 * thread, so no decode worker outlives its test.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ZEL.Forms.CameraQRCode.TestSupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace ZEL;
using namespace ZEL::Test;

namespace {

// What one parse produced: the parser's result, the record it filled, and every line it reported
// through its log callback, in order.
struct TParsed {
  bool Ok = false;
  TZELQRCodeDataRec Rec;
  std::vector<std::string> Log;
};

// The lambda appends each reported line, so the cases below can compare the exact sequence of
// messages and not just the result.
TParsed Parse(const std::string& AText) {
  TParsed LParsed;
  LParsed.Ok = QRCode::Scan::TryParseQRCode(AText, LParsed.Rec,
                                            [&LParsed](const std::string& ALine) { LParsed.Log.push_back(ALine); });
  return LParsed;
}

// AVersion goes in unquoted, so callers pass a JSON literal: "1.0" becomes a number and "\"1\"" a
// string. For example, Payload("\"a\":1") gives
// {"ZELEnrollPayload":{"version":1,"fields":{"a":1}}}.
std::string Payload(const std::string& AFields, const std::string& AVersion = "1") {
  return "{\"ZELEnrollPayload\":{\"version\":" + AVersion + ",\"fields\":{" + AFields + "}}}";
}

// The four fields the parser requires, each valid: a six-digit code, an e-mail, a first name and a
// last name.
const std::string cFields =
    "\"code\":\"482915\",\"email\":\"ann@example.com\",\"firstName\":\"Ann\",\"lastName\":\"Lee\"";

// Splits the window's debug text on newlines and drops empty pieces, so a trailing newline adds no
// entry to the compared vector.
std::vector<std::string> LogLines(const TfrmCameraScan& AScan) {
  std::vector<std::string> LLines;
  for (const QString& LLine : AScan.DebugLog->toPlainText().split('\n', Qt::SkipEmptyParts))
    LLines.push_back(LLine.toStdString());
  return LLines;
}

}  // namespace

TEST(QRPayload, ParsesTheEnrolmentPayloadOrSaysWhyNot) {
  // One character over the 255-character limit that the parser reports for the e-mail and code
  // fields.
  const std::string L256(256, 'x');
  // Feeds the "255 accented characters fit" case: at 510 bytes it would fail a byte count, so its
  // passing shows the limit counts characters.
  const std::string L255Accents = [] {
    std::string S;
    for (int I = 0; I < 255; ++I) S += "\xC3\xA9";  // 255 characters, 510 bytes
    return S;
  }();
  // Each case gives a name for failure messages, the input, the expected result and the full
  // expected log. The three inputs that differ only before the payload key expect an empty log:
  // the payload is not recognised unless the text starts with that exact key directly after the
  // opening brace.
  const struct {
    const char* Name;
    std::string Text;
    bool Ok;
    std::vector<std::string> Log;
  } LCases[] = {
      {"valid", Payload(cFields), true, {"Payload version: 1"}},
      {"leading blank line and blanks around", "\r\n  \t" + Payload(cFields) + " \n", true, {"Payload version: 1"}},
      {"version 2", Payload(cFields, "2"), false, {"Payload version: 2", "Unknown payload. Unsupported version: 2"}},
      {"version 1.0 is 1", Payload(cFields, "1.0"), true, {"Payload version: 1"}},
      {"version missing", "{\"ZELEnrollPayload\":{\"fields\":{" + cFields + "}}}", false,
       {"Invalid payload. Version not exists."}},
      {"version a text", Payload(cFields, "\"1\""), false, {"Invalid payload. Version not exists."}},
      {"version not whole", Payload(cFields, "1.5"), false, {"Invalid payload. Version not exists."}},
      {"version beyond 32 bits", Payload(cFields, "4294967297"), false, {"Invalid payload. Version not exists."}},
      {"payload not an object", "{\"ZELEnrollPayload\":1}", false, {"Invalid payload. Version not exists."}},
      {"no fields", "{\"ZELEnrollPayload\":{\"version\":1}}", false,
       {"Payload version: 1", "Invalid payload. Code field not present."}},
      {"code missing", Payload("\"email\":\"a@b.cd\",\"firstName\":\"A\",\"lastName\":\"B\""), false,
       {"Payload version: 1", "Invalid payload. Code field not present."}},
      {"email missing", Payload("\"code\":\"482915\",\"firstName\":\"A\",\"lastName\":\"B\""), false,
       {"Payload version: 1", "Invalid payload. Email field not present."}},
      {"first name missing", Payload("\"code\":\"482915\",\"email\":\"a@b.cd\",\"lastName\":\"B\""), false,
       {"Payload version: 1", "Invalid payload. First name field not present."}},
      {"last name missing", Payload("\"code\":\"482915\",\"email\":\"a@b.cd\",\"firstName\":\"A\""), false,
       {"Payload version: 1", "Invalid payload. Last name field not present."}},
      {"a field that is no text", Payload("\"code\":482915,\"email\":\"a@b.cd\",\"firstName\":\"A\",\"lastName\":\"B\""),
       false, {"Payload version: 1", "Invalid payload. Code field not present."}},
      {"another first key", "{\"Other\":1,\"ZELEnrollPayload\":{\"version\":1}}", false, {}},
      {"key in other case", "{\"zelEnrollPayload\":{\"version\":1}}", false, {}},
      {"blank after the brace", "{ \"ZELEnrollPayload\":{\"version\":1}}", false, {}},
      {"a plain word", "hello", false, {}},
      {"empty", "", false, {}},
      {"malformed JSON on its second line", "{\"ZELEnrollPayload\":{\"version\":1,\n\"fields\":}}", false,
       {"Malformed JSON. [EJSONParseException]: [json.exception.parse_error.101] parse error at line 2, column 10: "
        "syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal (L: 2, O: 10, P: 44)"}},
      {"e-mail of 256 characters", Payload("\"code\":\"482915\",\"email\":\"" + L256 + "\",\"firstName\":\"A\",\"lastName\":\"B\""),
       false, {"Payload version: 1", "Invalid payload. Email field longer than 255 characters."}},
      {"code of 256 characters", Payload("\"code\":\"" + L256 + "\",\"email\":\"a@b.cd\",\"firstName\":\"A\",\"lastName\":\"B\""),
       false, {"Payload version: 1", "Invalid payload. Code field longer than 255 characters."}},
      {"code of five digits", Payload("\"code\":\"48291\",\"email\":\"a@b.cd\",\"firstName\":\"A\",\"lastName\":\"B\""),
       false, {"Payload version: 1", "Invalid payload. Code field is not 6 digits."}},
      {"code with a letter", Payload("\"code\":\"48291a\",\"email\":\"a@b.cd\",\"firstName\":\"A\",\"lastName\":\"B\""),
       false, {"Payload version: 1", "Invalid payload. Code field is not 6 digits."}},
      {"code with blanks", Payload("\"code\":\" 482915\",\"email\":\"a@b.cd\",\"firstName\":\"A\",\"lastName\":\"B\""),
       false, {"Payload version: 1", "Invalid payload. Code field is not 6 digits."}},
      {"255 accented characters fit", Payload("\"code\":\"482915\",\"email\":\"a@b.cd\",\"firstName\":\"" + L255Accents +
                                              "\",\"lastName\":\"B\""),
       true, {"Payload version: 1"}},
  };
  // EXPECT rather than ASSERT, so one failing case still lets the rest run; streaming the name
  // tells them apart.
  for (const auto& LCase : LCases) {
    const TParsed LParsed = Parse(LCase.Text);
    EXPECT_EQ(LParsed.Ok, LCase.Ok) << LCase.Name;
    EXPECT_EQ(LParsed.Log, LCase.Log) << LCase.Name;
  }

  // The fields as they stand, accents and all.
  const TParsed LValid = Parse(EnrolPayload());
  // ASSERT here, because the field checks below would only repeat the failure against a record
  // that holds nothing from this payload.
  ASSERT_TRUE(LValid.Ok);
  EXPECT_EQ(LValid.Rec.Version, 1);
  EXPECT_EQ(LValid.Rec.InvCode, "482915");
  EXPECT_EQ(LValid.Rec.Email, "zoe.brunner@example.com");
  // The names are compared as raw UTF-8 bytes, so the parser must hand them over unchanged.
  EXPECT_EQ(LValid.Rec.FirstName, "Zo\xC3\xA9");
  EXPECT_EQ(LValid.Rec.LastName, "Bront\xC3\xAB");
}

// The record starts filled with other values: a failed parse must leave Version at 0 and every
// string empty, so no earlier scan's data can survive.
TEST(QRPayload, ClearsTheRecordFirst) {
  TZELQRCodeDataRec LRec{7, "x", "y", "z", "w"};
  // A null log callback is passed here, so the parser must run without a logger.
  EXPECT_FALSE(QRCode::Scan::TryParseQRCode("hello", LRec, nullptr));
  EXPECT_EQ(LRec.Version, 0);
  EXPECT_TRUE(LRec.InvCode.empty() && LRec.Email.empty() && LRec.FirstName.empty() && LRec.LastName.empty());
}

TEST(QRFrameGate, TakesEveryFourthFrameWhileNoDecodeRuns) {
  // Each step: whether a decode runs as the frame arrives, and whether the frame is taken.
  const struct {
    const char* Name;
    // Each pair is (decode running when the frame arrives, expected result of Take). In "idle",
    // frames 4 and 8 are taken. In the second case frame 4 is taken, frames 5 to 9 arrive during
    // the decode and do not advance the count, and frames 10 to 13 count afresh, so 13 is taken.
    // In the third case the four busy frames do not count, so the fifth is not taken.
    std::vector<std::pair<bool, bool>> Steps;
  } LCases[] = {
      {"idle", {{false, false}, {false, false}, {false, false}, {false, true}, {false, false}, {false, false},
                {false, false}, {false, true}}},
      {"frames during a decode are not counted",
       {{false, false}, {false, false}, {false, false}, {false, true}, {true, false}, {true, false}, {true, false},
        {true, false}, {true, false}, {false, false}, {false, false}, {false, false}, {false, true}}},
      {"a decode running from the start", {{true, false}, {true, false}, {true, false}, {true, false}, {false, false}}},
  };
  for (const auto& LCase : LCases) {
    // A new gate for each case, so no count carries over from the previous one.
    QRCode::Scan::TFrameGate LGate;
    for (std::size_t I = 0; I < LCase.Steps.size(); ++I)
      EXPECT_EQ(LGate.Take(LCase.Steps[I].first), LCase.Steps[I].second) << LCase.Name << ", frame " << I + 1;
  }
}

// A picture of the payload decodes back to the same text with Failed false. A blank picture and a
// null QImage both yield Decoded false.
TEST(QRDecode, ReadsTheCodeOfAPicture) {
  const auto LOutcome = QRCode::Scan::DecodeImage(QRImage(EnrolPayload()));
  EXPECT_TRUE(LOutcome.Decoded);
  EXPECT_FALSE(LOutcome.Failed);
  EXPECT_EQ(LOutcome.Text, EnrolPayload());

  QImage LBlank(200, 200, QImage::Format_RGB32);
  LBlank.fill(Qt::white);
  EXPECT_FALSE(QRCode::Scan::DecodeImage(LBlank).Decoded);
  EXPECT_FALSE(QRCode::Scan::DecodeImage(QImage()).Decoded);
}

namespace {

// A scanner window on the offscreen platform, fed frames through its sink; records messages.
class TCameraScan : public ::testing::Test {
protected:
  // The subscription is made before the window opens, so no message sent by the scanner is missed.
  void SetUp() override {
    FRef = TZELMessager<TQRCodeScannedMessage>::Subscribe([this](TSender ASender, const TQRCodeScannedMessage& AMsg) {
      FSenders.push_back(ASender);
      FMessages.push_back(AMsg.Value());
      // FScan is a QPointer and becomes null once the window is deleted, so the log is only read
      // while it still exists.
      if (FScan) FLogAtMessage = LogLines(*FScan);  // the window closes right after
    });
    // FOwner is the parent; the no-camera test checks that a second ShowScanner call returns this
    // same window.
    FScan = TfrmCameraScan::ShowScanner(&FOwner);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FScan.data()));
  }
  // Unsubscribing first keeps the window's destruction from recording anything. Releasing the
  // decoder lets a worker blocked in HoldDecoder's lambda return. Only then is the window deleted
  // and the pool drained.
  void TearDown() override {
    TZELMessager<TQRCodeScannedMessage>::Unsubscribe(FRef);
    ReleaseDecoder();
    delete FScan.data();
    QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
  }
  // Sets new frames of the picture on the sink (the sink passes on a frame only when it is
  // another one) and lets the queued delivery run.
  void Feed(const QImage& AImage, int ACount) {
    // Stops early once FScan becomes null: a valid code closes and frees the window partway
    // through the frames.
    for (int I = 0; I < ACount && FScan; ++I) {
      FScan->VideoSink()->setVideoFrame(FrameOf(AImage));
      QCoreApplication::processEvents();
    }
  }
  // Installs a decoder that counts its calls and waits until released.
  void HoldDecoder() {
    // The lambda holds its own reference to the shared state, so the state it waits on lives as
    // long as the decoder, independent of the fixture member.
    auto LState = FHold;
    FScan->SetDecoder([LState](const QImage& AImage) {
      std::unique_lock LLock(LState->Lock);
      ++LState->Calls;
      // Calls is raised before the wait, so DecoderCalls sees a decode that is still blocked. The
      // predicate also covers a release that came before the wait and spurious wake-ups.
      LState->Opened.wait(LLock, [&] { return LState->Released; });
      return QRCode::Scan::DecodeImage(AImage);
    });
  }
  // Released only ever goes from false to true, so after the first release every later decode runs
  // at once. TearDown calls this again, which has no further effect.
  void ReleaseDecoder() {
    {
      std::lock_guard LLock(FHold->Lock);
      FHold->Released = true;
    }
    FHold->Opened.notify_all();
  }
  // Calls is written on a pool thread, so it is read under the same mutex.
  int DecoderCalls() {
    std::lock_guard LLock(FHold->Lock);
    return FHold->Calls;
  }

  // State shared between the UI thread and decode workers; each member is read and written only
  // while holding Lock.
  struct THold {
    std::mutex Lock;
    std::condition_variable Opened;
    bool Released = false;
    int Calls = 0;
  };
  std::shared_ptr<THold> FHold = std::make_shared<THold>();
  QWidget FOwner;
  QPointer<TfrmCameraScan> FScan;
  TZELMessagerRef FRef;
  std::vector<TSender> FSenders;
  std::vector<TZELQRCodeDataRec> FMessages;
  std::vector<std::string> FLogAtMessage;
};

}  // namespace

// Runs only on a machine without a camera. It checks that the label and the log hold nothing but
// the no-camera text.
TEST_F(TCameraScan, WithoutACameraSaysSoAndDoesNothingElse) {
  if (FScan->HasCamera()) GTEST_SKIP() << "this machine has a camera";
  EXPECT_EQ(FScan->windowTitle(), "Form1");
  EXPECT_TRUE(FScan->isWindow());
  EXPECT_EQ(FScan->parentWidget(), &FOwner);
  EXPECT_EQ(FScan->imgCameraBuffer->text(), TfrmCameraScan::NoCameraText);
  EXPECT_EQ(LogLines(*FScan), std::vector<std::string>{TfrmCameraScan::NoCameraText});
  EXPECT_EQ(FScan->DebugLog->height(), TfrmCameraScan::DebugLogHeight);
  // One scanner at most: opening again raises this one.
  EXPECT_EQ(TfrmCameraScan::ShowScanner(&FOwner), FScan.data());
  EXPECT_EQ(TfrmCameraScan::Current(), FScan.data());
}

TEST_F(TCameraScan, AValidCodeInTheFourthFrameIsSentAndClosesTheWindow) {
  const QImage LCode = QRImage(EnrolPayload());
  // Three frames pass the gate without starting a decode; the scan stays idle, but the frames are
  // still shown.
  Feed(LCode, 3);
  EXPECT_FALSE(FScan->ScanInProgress());
  EXPECT_FALSE(FScan->imgCameraBuffer->pixmap().isNull());  // the frames are shown
  // Counted now, so only the lines added by the decode are compared; the log may already hold
  // earlier lines such as the no-camera text.
  const std::size_t LLinesBefore = LogLines(*FScan).size();
  const TfrmCameraScan* LSender = FScan.data();
  Feed(LCode, 1);
  ASSERT_TRUE(WaitUntil([&] { return !FMessages.empty(); }));
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FSenders[0], LSender);
  EXPECT_EQ(FMessages[0].Version, 1);
  EXPECT_EQ(FMessages[0].InvCode, "482915");
  EXPECT_EQ(FMessages[0].Email, "zoe.brunner@example.com");
  EXPECT_EQ(FMessages[0].FirstName, "Zo\xC3\xA9");
  EXPECT_EQ(FMessages[0].LastName, "Bront\xC3\xAB");
  // Once a valid code is sent, no scanner is current.
  EXPECT_EQ(TfrmCameraScan::Current(), nullptr);
  EXPECT_TRUE(!FScan || !FScan->isVisible());
  // Uses the log captured inside the message handler, because by now the window may already be
  // gone.
  const std::vector<std::string>& LLines = FLogAtMessage;
  ASSERT_GE(LLines.size(), LLinesBefore);
  EXPECT_EQ(std::vector<std::string>(LLines.begin() + static_cast<long>(LLinesBefore), LLines.end()),
            (std::vector<std::string>{"QRCode content to recognize = " + EnrolPayload(), "Payload version: 1",
                                      "Scan done.", "Version = 1", "Inetation code = 482915",
                                      "Email = zoe.brunner@example.com", "First name = Zo\xC3\xA9",
                                      "Last name = Bront\xC3\xAB"}));
  // The closed window is freed.
  QTRY_VERIFY(!FScan);
  // The window's deferred deletion sent no second message.
  EXPECT_EQ(FMessages.size(), 1u);
}

// Each case connects a handler to ScanFinished that writes a flag local to its loop pass. The
// disconnect below is needed so a later signal cannot write to a flag that no longer exists.
TEST_F(TCameraScan, WhatIsNoValidPayloadIsLoggedAndScanningGoesOn) {
  const struct {
    std::string Text;
    std::vector<std::string> Log;
  } LCases[] = {
      {EnrolPayload(2),
       {"QRCode content to recognize = " + EnrolPayload(2), "Payload version: 2",
        "Unknown payload. Unsupported version: 2", "Scan interpret FAILED. Continue..."}},
      {"hello", {"QRCode content to recognize = hello", "Scan interpret FAILED. Continue..."}},
      {Payload("\"code\":\"482915\",\"email\":\"a@b.cd\",\"firstName\":\"A\""),
       {"QRCode content to recognize = " + Payload("\"code\":\"482915\",\"email\":\"a@b.cd\",\"firstName\":\"A\""),
        "Payload version: 1", "Invalid payload. Last name field not present.", "Scan interpret FAILED. Continue..."}},
  };
  for (const auto& LCase : LCases) {
    FScan->DebugLog->clear();
    bool LFinished = false;
    const auto LConn = QObject::connect(FScan, &TfrmCameraScan::ScanFinished, [&] { LFinished = true; });
    // Exactly four frames, so the gate takes the fourth and starts one decode.
    Feed(QRImage(LCase.Text), 4);
    ASSERT_TRUE(WaitUntil([&] { return LFinished; })) << LCase.Text;
    QObject::disconnect(LConn);
    EXPECT_EQ(LogLines(*FScan), LCase.Log);
    EXPECT_FALSE(FScan->ScanInProgress());
    EXPECT_TRUE(FScan->isVisible());
  }
  // A picture without a code logs nothing.
  FScan->DebugLog->clear();
  QImage LBlank(320, 320, QImage::Format_ARGB32);
  LBlank.fill(Qt::white);
  bool LFinished = false;
  QObject::connect(FScan, &TfrmCameraScan::ScanFinished, [&] { LFinished = true; });
  Feed(LBlank, 4);
  ASSERT_TRUE(WaitUntil([&] { return LFinished; }));
  // A frame without a code ends its scan with nothing logged, no message, and the window still
  // current.
  EXPECT_TRUE(LogLines(*FScan).empty());
  EXPECT_TRUE(FMessages.empty());
  EXPECT_EQ(TfrmCameraScan::Current(), FScan.data());
}

TEST_F(TCameraScan, FramesDuringADecodeAreOnlyShown) {
  HoldDecoder();
  const QImage LCode = QRImage(EnrolPayload(2));
  // The fourth frame starts the held decode.
  Feed(LCode, 4);
  ASSERT_TRUE(WaitUntil([&] { return DecoderCalls() == 1; }));
  Feed(LCode, 12);  // three gates' worth while the decode runs
  EXPECT_TRUE(FScan->ScanInProgress());
  ReleaseDecoder();
  ASSERT_TRUE(WaitUntil([&] { return !FScan->ScanInProgress(); }));
  // Still one call: the frames that arrived during the decode were not counted toward the gate.
  EXPECT_EQ(DecoderCalls(), 1);
  // After the release the gate counts from zero: three frames start nothing, and the fourth starts
  // the second decode.
  Feed(LCode, 3);
  EXPECT_FALSE(FScan->ScanInProgress());
  Feed(LCode, 1);
  ASSERT_TRUE(WaitUntil([&] { return DecoderCalls() == 2; }));
}

// A decode of a valid code that ended just before the user closed the window: its result
// is still queued to the window, and a closed scanner sends nothing.
TEST_F(TCameraScan, AResultQueuedBeforeACloseByHandSendsNothing) {
  HoldDecoder();
  Feed(QRImage(EnrolPayload()), 4);
  ASSERT_TRUE(WaitUntil([&] { return DecoderCalls() == 1; }));
  ReleaseDecoder();
  // The worker ends without the UI thread taking its result yet (no event is processed here).
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the decode did not end";
  // Closing by hand frees the window, and the queued valid result must then send nothing.
  FScan->close();
  QTRY_VERIFY(!FScan);
  EXPECT_TRUE(FMessages.empty());
}

TEST_F(TCameraScan, ADecoderExceptionIsLoggedAndScanningGoesOn) {
  std::atomic<int> LCalls = 0;
  // Throws on every call; the counter is atomic because it is raised on a pool thread and read on
  // the UI thread.
  FScan->SetDecoder([&LCalls](const QImage&) -> QRCode::Scan::TDecodeOutcome {
    ++LCalls;
    throw std::runtime_error("decoder broke");
  });
  FScan->DebugLog->clear();
  Feed(QRImage(EnrolPayload()), 4);
  ASSERT_TRUE(WaitUntil([&] { return !FScan->ScanInProgress(); }));
  const std::vector<std::string> LLines = LogLines(*FScan);
  ASSERT_EQ(LLines.size(), 1u);
  // rfind(..., 0) == 0 checks only the prefix; whatever stands between the brackets is not
  // checked.
  EXPECT_EQ(LLines[0].rfind("Error. [", 0), 0u) << LLines[0];
  EXPECT_NE(LLines[0].find("]:decoder broke"), std::string::npos) << LLines[0];
  Feed(QRImage(EnrolPayload()), 4);
  // A second decode after the exception shows that scanning went on; the window stays open and
  // nothing is sent.
  ASSERT_TRUE(WaitUntil([&] { return LCalls == 2 && !FScan->ScanInProgress(); }));
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FScan->isVisible());
}

TEST_F(TCameraScan, AVideoOfTheCodePlayedIntoTheSinkIsRead) {
  QMediaPlayer LPlayer;
  std::string LError;
  QObject::connect(&LPlayer, &QMediaPlayer::errorOccurred,
                   [&](QMediaPlayer::Error, const QString& AText) { LError = AText.toStdString(); });
  // The player lets go of the sink before the window (and its sink) goes.
  const TZELMessagerRef LStop = TZELMessager<TQRCodeScannedMessage>::Subscribe(
      [&LPlayer](TSender, const TQRCodeScannedMessage&) {
        LPlayer.stop();
        LPlayer.setVideoSink(nullptr);
      });
  LPlayer.setVideoSink(FScan->VideoSink());
  LPlayer.setSource(QUrl::fromLocalFile(QString::fromStdString(SourceDir() + "/tests/ui/data/enrolment-qr.ogv")));
  LPlayer.play();
  // Waits up to 20 seconds, ending early on a player error so a file the player cannot play fails
  // fast with its error text.
  const bool LRead = WaitUntil([&] { return !FMessages.empty() || !LError.empty(); }, std::chrono::seconds(20));
  // Unsubscribe is given a copy because LStop is const.
  auto LRef = LStop;
  TZELMessager<TQRCodeScannedMessage>::Unsubscribe(LRef);
  // Detaches the sink again for the path where no message came and the handler never ran, so the
  // player lets go before TearDown deletes the window.
  LPlayer.stop();
  LPlayer.setVideoSink(nullptr);
  // FScan may be null here, since a valid code frees the window.
  ASSERT_TRUE(LRead) << "no message; log: " << (FScan ? FScan->DebugLog->toPlainText().toStdString() : "");
  ASSERT_EQ(LError, "");
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0].InvCode, "482915");
  EXPECT_EQ(FMessages[0].FirstName, "Zo\xC3\xA9");
  EXPECT_EQ(FMessages[0].LastName, "Bront\xC3\xAB");
}
