// SPDX-License-Identifier: Apache-2.0
#pragma once
// One-shot tasks made of object headers the caller chose: a READ of any headers (its values go to
// the measurement handler like any read's), an ASSIGN_CLASS, and a READ of device attributes. Each
// ends with its callback, told the response's IIN so that a refusal can be told from silence.
#include <memory>

#include "dnp3stack/object_requests.h"
#include "master/master_task.h"

namespace dnp3 {

std::shared_ptr<MasterTask> make_object_read_task(std::vector<ObjectHeaderSpec> headers,
                                                  ObjectRequestCallbackT callback, const TaskConfig& config);
std::shared_ptr<MasterTask> make_assign_class_task(std::vector<ClassAssignment> assignments,
                                                   ObjectRequestCallbackT callback, const TaskConfig& config);
std::shared_ptr<MasterTask> make_attribute_read_task(AttributeQuery query, AttributeCallbackT callback,
                                                     const TaskConfig& config);

}  // namespace dnp3
