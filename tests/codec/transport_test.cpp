#include <gtest/gtest.h>

#include "transport/reassembler.h"
#include "transport/segmenter.h"

using namespace dnp3::transport;
