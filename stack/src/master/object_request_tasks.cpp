// SPDX-License-Identifier: Apache-2.0
#include "master/object_request_tasks.h"

#include "app/attribute_codec.h"
#include "app/object_requests.h"
#include "app/response_parser.h"

namespace dnp3 {
namespace {

// Attributes one read may bring, over all its fragments: far more than the standard set has.
constexpr size_t MAX_ATTRIBUTES = 4096;

constexpr uint8_t REQUEST_ERRORS = app::iin2::FUNC_NOT_SUPPORTED | app::iin2::OBJECT_UNKNOWN | app::iin2::PARAM_ERROR;

uint16_t iin_word(const IINField& iin) { return static_cast<uint16_t>(iin.LSB << 8 | iin.MSB); }

// What the tasks share: the response's IIN, request errors across fragments, and the ending.
class ObjectRequestTask : public MasterTask {
 public:
  ObjectRequestTask(const char* name, TaskConfig config)
      : MasterTask(MasterTaskType::USER_TASK, name, std::move(config)) {
    priority = priority::USER_SCAN;
  }

 protected:
  // Checks the fragment's place in the response and records its IIN; false when out of place.
  bool accept(const app::ResponseHeader& header, bool first, TaskContext& ctx) {
    if (header.control.fir != first) {
      ctx.logger.log(flags::WARN, first ? "First response fragment without FIR" : "Unexpected FIR in a later fragment");
      return false;
    }
    errors_ |= header.iin.MSB & REQUEST_ERRORS;
    iin_ = IINField{header.iin.LSB, static_cast<uint8_t>(header.iin.MSB | errors_)};
    return true;
  }
  FragmentResult bad(TaskContext& ctx, const std::string& why) {
    ctx.logger.log(flags::WARN, why + name);
    return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
  }
  // The last fragment arrived: a refusal in any fragment fails the task.
  FragmentResult finish(bool fin) const {
    if (!fin) return {false, TaskCompletion::SUCCESS};
    return {true, errors_ ? TaskCompletion::FAILURE_BAD_RESPONSE : TaskCompletion::SUCCESS};
  }
  ObjectRequestResult result(TaskCompletion summary) const {
    return {summary, iin_ ? std::optional<uint16_t>(iin_word(*iin_)) : std::nullopt};
  }

 private:
  std::optional<IINField> iin_;
  uint8_t errors_ = 0;
};

class ObjectReadTask final : public ObjectRequestTask {
 public:
  ObjectReadTask(std::vector<ObjectHeaderSpec> headers, ObjectRequestCallbackT callback, TaskConfig config)
      : ObjectRequestTask("Read Objects", std::move(config)),
        headers_(std::move(headers)),
        callback_(std::move(callback)) {}

  std::vector<uint8_t> request(uint8_t seq) const override {
    return app::object_headers_read(seq, headers_).value_or(std::vector<uint8_t>{});
  }
  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool first,
                             TaskContext& ctx) override {
    if (!accept(header, first, ctx)) return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
    if (const auto error = app::parse_and_deliver(objects, ctx.soe, ctx.skipped, ctx.events))
      return bad(ctx, "Rejected response: " + error->to_string() + " in task: ");
    return finish(header.control.fin);
  }
  void on_complete(TaskCompletion summary) override {
    if (callback_) callback_(result(summary));
  }

 private:
  std::vector<ObjectHeaderSpec> headers_;
  ObjectRequestCallbackT callback_;
};

class AssignClassTask final : public ObjectRequestTask {
 public:
  AssignClassTask(std::vector<ClassAssignment> assignments, ObjectRequestCallbackT callback, TaskConfig config)
      : ObjectRequestTask("Assign Class", std::move(config)),
        assignments_(std::move(assignments)),
        callback_(std::move(callback)) {}

  std::vector<uint8_t> request(uint8_t seq) const override {
    return app::assign_class_request(seq, assignments_).value_or(std::vector<uint8_t>{});
  }
  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool first,
                             TaskContext& ctx) override {
    if (!accept(header, first, ctx)) return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
    if (!header.control.fin || !objects.empty()) return bad(ctx, "Unexpected response to task: ");
    return finish(true);
  }
  void on_complete(TaskCompletion summary) override {
    if (callback_) callback_(result(summary));
  }

 private:
  std::vector<ClassAssignment> assignments_;
  ObjectRequestCallbackT callback_;
};

class AttributeReadTask final : public ObjectRequestTask {
 public:
  AttributeReadTask(AttributeQuery query, AttributeCallbackT callback, TaskConfig config)
      : ObjectRequestTask("Read Attributes", std::move(config)),
        query_(std::move(query)),
        callback_(std::move(callback)) {}

  std::vector<uint8_t> request(uint8_t seq) const override {
    return app::attribute_read(seq, query_).value_or(std::vector<uint8_t>{});
  }
  FragmentResult on_fragment(const app::ResponseHeader& header, std::span<const uint8_t> objects, bool first,
                             TaskContext& ctx) override {
    if (!accept(header, first, ctx)) return {true, TaskCompletion::FAILURE_BAD_RESPONSE};
    if (first) attributes_.clear();
    if (const auto error = app::decode_attributes(objects, attributes_, MAX_ATTRIBUTES - attributes_.size()))
      return bad(ctx, "Rejected attributes: " + error->to_string() + " in task: ");
    return finish(header.control.fin);
  }
  void on_complete(TaskCompletion summary) override {
    AttributeReadResult out{result(summary), std::move(attributes_)};
    attributes_.clear();
    if (callback_) callback_(out);
  }

 private:
  AttributeQuery query_;
  AttributeCallbackT callback_;
  std::vector<DeviceAttribute> attributes_;
};

}  // namespace

std::shared_ptr<MasterTask> make_object_read_task(std::vector<ObjectHeaderSpec> headers,
                                                  ObjectRequestCallbackT callback, const TaskConfig& config) {
  return std::make_shared<ObjectReadTask>(std::move(headers), std::move(callback), config);
}

std::shared_ptr<MasterTask> make_assign_class_task(std::vector<ClassAssignment> assignments,
                                                   ObjectRequestCallbackT callback, const TaskConfig& config) {
  return std::make_shared<AssignClassTask>(std::move(assignments), std::move(callback), config);
}

std::shared_ptr<MasterTask> make_attribute_read_task(AttributeQuery query, AttributeCallbackT callback,
                                                     const TaskConfig& config) {
  return std::make_shared<AttributeReadTask>(std::move(query), std::move(callback), config);
}

}  // namespace dnp3
