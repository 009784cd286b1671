#include <string>

#include "console/console.h"
#include "dnp3/app_channel_listener.h"
#include "dnp3/master_application.h"

void AppChannelListener::OnStateChange(dnp3::ChannelState state) {
  this->state.store(state, std::memory_order_relaxed);
  console::debug(std::string("In AppChannelListener.OnStateChange: state=") + dnp3::ChannelStateToString(state));
}

bool MasterApplication::AssignClassDuringStartup() {
  console::detail_debug("In MasterApplication.AssignClassDuringStartup");
  return false;
}

void MasterApplication::OnClose() { console::detail_debug("In MasterApplication.OnClose"); }

void MasterApplication::OnOpen() { console::detail_debug("In MasterApplication.OnOpen"); }

void MasterApplication::OnReceiveIIN(const dnp3::IINField&) {
  console::detail_debug("In MasterApplication.OnReceiveIIN");
}

void MasterApplication::OnTaskComplete(const dnp3::TaskInfo&) {
  console::detail_debug("In MasterApplication.OnTaskComplete");
}

void MasterApplication::OnTaskStart(dnp3::MasterTaskType, dnp3::TaskId) {
  console::detail_debug("In MasterApplication.OnTaskStart");
}
