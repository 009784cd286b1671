// Names of the object groups and variations the stack knows.
#include <algorithm>
#include <iterator>

#include "dnp3stack/enums.h"

namespace dnp3 {
namespace {

struct GvName {
  GroupVariation gv;
  const char* text;
};

// Sorted by value, so lookups can bisect.
constexpr GvName GV_NAMES[] = {
    {GroupVariation::Group1Var0, "Binary Input - Any Variation"},
    {GroupVariation::Group1Var1, "Binary Input - Packed Format"},
    {GroupVariation::Group1Var2, "Binary Input - With Flags"},
    {GroupVariation::Group2Var0, "Binary Input Event - Any Variation"},
    {GroupVariation::Group2Var1, "Binary Input Event - Without Time"},
    {GroupVariation::Group2Var2, "Binary Input Event - With Absolute Time"},
    {GroupVariation::Group2Var3, "Binary Input Event - With Relative Time"},
    {GroupVariation::Group3Var0, "Double-bit Binary Input - Any Variation"},
    {GroupVariation::Group3Var1, "Double-bit Binary Input - Packed Format"},
    {GroupVariation::Group3Var2, "Double-bit Binary Input - With Flags"},
    {GroupVariation::Group4Var0, "Double-bit Binary Input Event - Any Variation"},
    {GroupVariation::Group4Var1, "Double-bit Binary Input Event - Without Time"},
    {GroupVariation::Group4Var2, "Double-bit Binary Input Event - With Absolute Time"},
    {GroupVariation::Group4Var3, "Double-bit Binary Input Event - With Relative Time"},
    {GroupVariation::Group10Var0, "Binary Output - Any Variation"},
    {GroupVariation::Group10Var1, "Binary Output - Packed Format"},
    {GroupVariation::Group10Var2, "Binary Output - Output Status With Flags"},
    {GroupVariation::Group11Var0, "Binary Output Event - Any Variation"},
    {GroupVariation::Group11Var1, "Binary Output Event - Output Status Without Time"},
    {GroupVariation::Group11Var2, "Binary Output Event - Output Status With Time"},
    {GroupVariation::Group12Var0, "Binary Command - Any Variation"},
    {GroupVariation::Group12Var1, "Binary Command - CROB"},
    {GroupVariation::Group13Var1, "Binary Command Event - Without Time"},
    {GroupVariation::Group13Var2, "Binary Command Event - With Time"},
    {GroupVariation::Group20Var0, "Counter - Any Variation"},
    {GroupVariation::Group20Var1, "Counter - 32-bit With Flag"},
    {GroupVariation::Group20Var2, "Counter - 16-bit With Flag"},
    {GroupVariation::Group20Var5, "Counter - 32-bit Without Flag"},
    {GroupVariation::Group20Var6, "Counter - 16-bit Without Flag"},
    {GroupVariation::Group21Var0, "Frozen Counter - Any Variation"},
    {GroupVariation::Group21Var1, "Frozen Counter - 32-bit With Flag"},
    {GroupVariation::Group21Var2, "Frozen Counter - 16-bit With Flag"},
    {GroupVariation::Group21Var5, "Frozen Counter - 32-bit With Flag and Time"},
    {GroupVariation::Group21Var6, "Frozen Counter - 16-bit With Flag and Time"},
    {GroupVariation::Group21Var9, "Frozen Counter - 32-bit Without Flag"},
    {GroupVariation::Group21Var10, "Frozen Counter - 16-bit Without Flag"},
    {GroupVariation::Group22Var0, "Counter Event - Any Variation"},
    {GroupVariation::Group22Var1, "Counter Event - 32-bit With Flag"},
    {GroupVariation::Group22Var2, "Counter Event - 16-bit With Flag"},
    {GroupVariation::Group22Var5, "Counter Event - 32-bit With Flag and Time"},
    {GroupVariation::Group22Var6, "Counter Event - 16-bit With Flag and Time"},
    {GroupVariation::Group23Var0, "Frozen Counter Event - Any Variation"},
    {GroupVariation::Group23Var1, "Frozen Counter Event - 32-bit With Flag"},
    {GroupVariation::Group23Var2, "Frozen Counter Event - 16-bit With Flag"},
    {GroupVariation::Group23Var5, "Frozen Counter Event - 32-bit With Flag and Time"},
    {GroupVariation::Group23Var6, "Frozen Counter Event - 16-bit With Flag and Time"},
    {GroupVariation::Group30Var0, "Analog Input - Any Variation"},
    {GroupVariation::Group30Var1, "Analog Input - 32-bit With Flag"},
    {GroupVariation::Group30Var2, "Analog Input - 16-bit With Flag"},
    {GroupVariation::Group30Var3, "Analog Input - 32-bit Without Flag"},
    {GroupVariation::Group30Var4, "Analog Input - 16-bit Without Flag"},
    {GroupVariation::Group30Var5, "Analog Input - Single-precision With Flag"},
    {GroupVariation::Group30Var6, "Analog Input - Double-precision With Flag"},
    {GroupVariation::Group32Var0, "Analog Input Event - Any Variation"},
    {GroupVariation::Group32Var1, "Analog Input Event - 32-bit With Flag"},
    {GroupVariation::Group32Var2, "Analog Input Event - 16-bit With Flag"},
    {GroupVariation::Group32Var3, "Analog Input Event - 32-bit With Flag and Time"},
    {GroupVariation::Group32Var4, "Analog Input Event - 16-bit With Flag and Time"},
    {GroupVariation::Group32Var5, "Analog Input Event - Single-precision With Flag"},
    {GroupVariation::Group32Var6, "Analog Input Event - Double-precision With Flag"},
    {GroupVariation::Group32Var7, "Analog Input Event - Single-precision With Flag and Time"},
    {GroupVariation::Group32Var8, "Analog Input Event - Double-precision With Flag and Time"},
    {GroupVariation::Group40Var0, "Analog Output Status - Any Variation"},
    {GroupVariation::Group40Var1, "Analog Output Status - 32-bit With Flag"},
    {GroupVariation::Group40Var2, "Analog Output Status - 16-bit With Flag"},
    {GroupVariation::Group40Var3, "Analog Output Status - Single-precision With Flag"},
    {GroupVariation::Group40Var4, "Analog Output Status - Double-precision With Flag"},
    {GroupVariation::Group41Var0, "Analog Output - Any Variation"},
    {GroupVariation::Group41Var1, "Analog Output - 32-bit With Flag"},
    {GroupVariation::Group41Var2, "Analog Output - 16-bit With Flag"},
    {GroupVariation::Group41Var3, "Analog Output - Single-precision"},
    {GroupVariation::Group41Var4, "Analog Output - Double-precision"},
    {GroupVariation::Group42Var0, "Analog Output Event - Any Variation"},
    {GroupVariation::Group42Var1, "Analog Output Event - 32-bit With Flag"},
    {GroupVariation::Group42Var2, "Analog Output Event - 16-bit With Flag"},
    {GroupVariation::Group42Var3, "Analog Output Event - 32-bit With Flag and Time"},
    {GroupVariation::Group42Var4, "Analog Output Event - 16-bit With Flag and Time"},
    {GroupVariation::Group42Var5, "Analog Output Event - Single-precision With Flag"},
    {GroupVariation::Group42Var6, "Analog Output Event - Double-precision With Flag"},
    {GroupVariation::Group42Var7, "Analog Output Event - Single-precision With Flag and Time"},
    {GroupVariation::Group42Var8, "Analog Output Event - Double-precision With Flag and Time"},
    {GroupVariation::Group43Var1, "Analog Command Event - 32-bit"},
    {GroupVariation::Group43Var2, "Analog Command Event - 16-bit"},
    {GroupVariation::Group43Var3, "Analog Command Event - 32-bit With Time"},
    {GroupVariation::Group43Var4, "Analog Command Event - 16-bit With Time"},
    {GroupVariation::Group43Var5, "Analog Command Event - Single-precision"},
    {GroupVariation::Group43Var6, "Analog Command Event - Double-precision"},
    {GroupVariation::Group43Var7, "Analog Command Event - Single-precision With Time"},
    {GroupVariation::Group43Var8, "Analog Command Event - Double-precision With Time"},
    {GroupVariation::Group50Var1, "Time and Date - Absolute Time"},
    {GroupVariation::Group50Var3, "Time and Date - Absolute Time at last recorded time"},
    {GroupVariation::Group50Var4, "Time and Date - Indexed absolute time and long interval"},
    {GroupVariation::Group51Var1, "Time and Date CTO - Absolute time, synchronized"},
    {GroupVariation::Group51Var2, "Time and Date CTO - Absolute time, unsynchronized"},
    {GroupVariation::Group52Var1, "Time Delay - Coarse"},
    {GroupVariation::Group52Var2, "Time Delay - Fine"},
    {GroupVariation::Group60Var1, "Class Data - Class 0"},
    {GroupVariation::Group60Var2, "Class Data - Class 1"},
    {GroupVariation::Group60Var3, "Class Data - Class 2"},
    {GroupVariation::Group60Var4, "Class Data - Class 3"},
    {GroupVariation::Group70Var1, "File-control - File identifier"},
    {GroupVariation::Group70Var2, "File-control - Authentication"},
    {GroupVariation::Group70Var3, "File-control - File command"},
    {GroupVariation::Group70Var4, "File-control - File command status"},
    {GroupVariation::Group70Var5, "File-control - File transport"},
    {GroupVariation::Group70Var6, "File-control - File transport status"},
    {GroupVariation::Group70Var7, "File-control - File descriptor"},
    {GroupVariation::Group70Var8, "File-control - File specification string"},
    {GroupVariation::Group80Var1, "Internal Indications - Packed Format"},
    {GroupVariation::Group110Var0, "Octet String - Sized by variation"},
    {GroupVariation::Group111Var0, "Octet String Event - Sized by variation"},
    {GroupVariation::Group112Var0, "Virtual Terminal Output Block - Sized by variation"},
    {GroupVariation::Group113Var0, "Virtual Terminal Event Data - Sized by variation"},
    {GroupVariation::Group120Var1, "Authentication - Challenge"},
    {GroupVariation::Group120Var2, "Authentication - Reply"},
    {GroupVariation::Group120Var3, "Authentication - Aggressive Mode Request"},
    {GroupVariation::Group120Var4, "Authentication - Session Key Status Request"},
    {GroupVariation::Group120Var5, "Authentication - Session Key Status"},
    {GroupVariation::Group120Var6, "Authentication - Session Key Change"},
    {GroupVariation::Group120Var7, "Authentication - Error"},
    {GroupVariation::Group120Var8, "Authentication - User Certificate"},
    {GroupVariation::Group120Var9, "Authentication - HMAC"},
    {GroupVariation::Group120Var10, "Authentication - User Status Change"},
    {GroupVariation::Group120Var11, "Authentication - Update Key Change Request"},
    {GroupVariation::Group120Var12, "Authentication - Update Key Change Reply"},
    {GroupVariation::Group120Var13, "Authentication - Update Key Change"},
    {GroupVariation::Group120Var14, "Authentication - Update Key Change Signature"},
    {GroupVariation::Group120Var15, "Authentication - Update Key Change Confirmation"},
    {GroupVariation::Group121Var0, "Security statistic - Any Variation"},
    {GroupVariation::Group121Var1, "Security statistic - 32-bit With Flag"},
    {GroupVariation::Group122Var0, "Security Statistic event - Any Variation"},
    {GroupVariation::Group122Var1, "Security Statistic event - 32-bit With Flag"},
    {GroupVariation::Group122Var2, "Security Statistic event - 32-bit With Flag and Time"},
};

static_assert(std::is_sorted(std::begin(GV_NAMES), std::end(GV_NAMES),
                             [](const GvName& a, const GvName& b) { return a.gv < b.gv; }));

const GvName* find(GroupVariation gv) {
  auto it = std::lower_bound(std::begin(GV_NAMES), std::end(GV_NAMES), gv,
                             [](const GvName& entry, GroupVariation key) { return entry.gv < key; });
  return (it != std::end(GV_NAMES) && it->gv == gv) ? it : nullptr;
}

}  // namespace

const char* GroupVariationToString(GroupVariation gv) {
  const GvName* entry = find(gv);
  return entry ? entry->text : "UNKNOWN";
}

GroupVariation GroupVariationFromType(uint8_t group, uint8_t variation) {
  // Octet strings and virtual terminal blocks are sized by their variation and share one name.
  if (group >= 110 && group <= 113) variation = 0;
  auto gv = static_cast<GroupVariation>(static_cast<uint16_t>(group) << 8 | variation);
  return find(gv) ? gv : GroupVariation::UNKNOWN;
}

}  // namespace dnp3
