// SPDX-License-Identifier: Apache-2.0
// Attribute reads, reads of chosen headers and class assignments as tasks of the session, on its
// hand clock: what each sends, how each ends, and what an outstation's refusal or silence gives.
#include <gtest/gtest.h>

#include <optional>

#include "master/object_request_tasks.h"
#include "session_fixture.h"

namespace dnp3::session_test {
namespace {

// Clearing all three settings keeps start-up requests off the line, so the first request a test
// submits goes out at once with sequence 0, which the expected "C0" octets rely on.
MasterStackConfig quiet_config() {
  auto config = capture_config();
  config.master.disableUnsolOnStartup = false;
  config.master.startupIntegrityClassMask = ClassField::None();
  config.master.unsolClassMask = ClassField::None();
  return config;
}

// `rest` starts with the two IIN octets, and any objects follow. Each call makes one complete
// transport segment, so a second fragment needs the next `transport_seq` as well as the next
// sequence in `control`.
std::string frame(uint8_t control, std::string_view rest, uint8_t transport_seq = 0) {
  char head[8];
  std::snprintf(head, sizeof head, "%02X 81 ", control);
  return outstation_frame(std::string(head) + std::string(rest), transport_seq);
}

TEST(ObjectRequestTasks, AttributesOverTwoFragmentsComeInOrder) {
  SessionHarness h(quiet_config());
  h.session.on_link_up(0);
  std::optional<AttributeReadResult> result;
  h.session.submit(make_attribute_read_task(
                       AttributeQuery{}, [&](const AttributeReadResult& r) { result = r; }, TaskConfig::Default()),
                   0);
  auto sent = h.out.take();
  ASSERT_EQ(sent.size(), 1u);
  // A default query becomes a READ of group 0 variation 254 (FE) over the range 0 to 0.
  EXPECT_EQ(apdu_of(sent[0]), "C0 01 00 FE 00 00 00");
  // FIR without FIN, then FIN with the next sequence number.
  h.rx(frame(0x80, "00 00 00 FC 00 00 00 01 03 41 42 43"), 10);
  // Control 0x80 lacks FIN, so the task must keep the first attribute and not call back yet.
  EXPECT_FALSE(result);
  h.rx(frame(0x41, "00 00 00 F0 00 00 00 02 02 00 08", 1), 20);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->result.summary, TaskCompletion::SUCCESS);
  EXPECT_EQ(result->result.iin, 0u);
  ASSERT_EQ(result->attributes.size(), 2u);
  // Each value is a type octet, a length and the data: 01 03 41 42 43 is a three-character string,
  // and 02 02 00 08 is a two-byte unsigned integer, low byte first, 0x0800 = 2048.
  EXPECT_EQ(std::get<std::string>(result->attributes[0].value), "ABC");
  EXPECT_EQ(std::get<uint32_t>(result->attributes[1].value), 2048u);
}

TEST(ObjectRequestTasks, RefusalsSilenceAndBadObjectsEndEachTask) {
  struct Case {
    const char* name;
    const char* answer;  // null: none within the response timeout
    TaskCompletion summary;
    // Empty means that no response came, unlike 0x0000, which is a response with no IIN bit set.
    std::optional<uint16_t> iin;
  };
  // The first IIN octet is the high byte of `iin`, so "80 01" gives 0x8001. The IIN is reported on
  // failures too, even when it is zero and the unexpected objects alone fail the task.
  const Case cases[] = {
      {"null response", "00 00", TaskCompletion::SUCCESS, 0x0000},
      {"function not supported", "80 01", TaskCompletion::FAILURE_BAD_RESPONSE, 0x8001},
      {"parameter error", "00 04", TaskCompletion::FAILURE_BAD_RESPONSE, 0x0004},
      {"objects where none belong", "00 00 01 02 00 00 00 01", TaskCompletion::FAILURE_BAD_RESPONSE, 0x0000},
      {"silence", nullptr, TaskCompletion::FAILURE_RESPONSE_TIMEOUT, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case restarts the sequence at 0, so the same request bytes and the
    // 0xC0 answer fit every case.
    SessionHarness h(quiet_config());
    h.session.on_link_up(0);
    std::optional<ObjectRequestResult> result;
    const std::vector<ClassAssignment> assign{{1, {ObjectHeaderSpec::Range(1, 0, 0, 3)}}};
    h.session.submit(make_assign_class_task(
                         assign, [&](const ObjectRequestResult& r) { result = r; }, TaskConfig::Default()),
                     0);
    auto sent = h.out.take();
    ASSERT_EQ(sent.size(), 1u);
    // The class header (3C 02, class 1) comes before the objects assigned to it, here group 1,
    // points 0 to 3.
    EXPECT_EQ(apdu_of(sent[0]), "C0 16 3C 02 06 01 00 00 00 03");
    // 3000 ms is past the 2 s response timeout, which `advance` reaches through the session's own
    // timer.
    if (c.answer) h.rx(frame(0xC0, c.answer), 10);
    else h.advance(3000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->summary, c.summary);
    EXPECT_EQ(result->iin, c.iin);
  }
}

TEST(ObjectRequestTasks, AReadOfChosenHeadersDeliversItsValuesAndReportsARefusedPart) {
  SessionHarness h(quiet_config());
  h.session.on_link_up(0);
  std::optional<ObjectRequestResult> result;
  h.session.submit(make_object_read_task(
                       {ObjectHeaderSpec::Range(30, 0, 2, 9)}, [&](const ObjectRequestResult& r) { result = r; },
                       TaskConfig::Default()),
                   0);
  EXPECT_EQ(apdu_of(h.out.take().at(0)), "C0 01 1E 00 00 02 09");
  // Points 2..3 exist, the rest not: the values come, and the parameter error fails the read.
  h.rx(frame(0xC0, "00 04 1E 05 01 02 00 03 00 01 00 00 CD 42 01 00 00 CF 42"), 10);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary, TaskCompletion::FAILURE_BAD_RESPONSE);
  EXPECT_EQ(result->iin, 0x0004);
  ASSERT_EQ(h.soe->analogs.size(), 2u);
  // Values are keyed by point index, not by position: the second float, 00 00 CF 42, belongs to
  // point 3 and is 0x42CF0000 = 103.5.
  EXPECT_DOUBLE_EQ(h.soe->analogs[3].value, 103.5);
}

// Both failures reach the callback inside `submit`, with no clock advance or received frame.
TEST(ObjectRequestTasks, OfflineOrUnencodableRequestsFailAtOnce) {
  SessionHarness h(quiet_config());
  std::optional<ObjectRequestResult> result;
  auto keep = [&](const ObjectRequestResult& r) { result = r; };
  h.session.submit(make_object_read_task({ObjectHeaderSpec::All(30, 0)}, keep, TaskConfig::Default()), 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary, TaskCompletion::FAILURE_NO_COMMS);
  h.session.on_link_up(0);
  // Without the reset, the first failure's result would satisfy the next assertion even if the
  // callback never ran.
  result.reset();
  // The range runs backwards, from 4 to 2, so the request fails on its format though the link is
  // up.
  h.session.submit(make_object_read_task({ObjectHeaderSpec{30, 0, 0x00, 4, 2, 0}}, keep, TaskConfig::Default()), 0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->summary, TaskCompletion::FAILURE_MESSAGE_FORMAT_ERROR);
  // Checked once at the end, this covers both requests: neither put a frame on the line.
  EXPECT_TRUE(h.out.take().empty());
}

}  // namespace
}  // namespace dnp3::session_test
