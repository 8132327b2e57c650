#include "remux/record_budget.h"

#include <cstdlib>

#include "remux/messages.h"

namespace {

// kordane-remux runs one command on one thread; so do the harnesses that call the engine.
std::uint64_t held = 0;

// The ceiling: kRecordCeilingBytes, or in a test build the MiB that KD_REMUXTEST_CEILING_MIB
// names, so that a test meets it with files of a few MB.
std::uint64_t ceilingBytes() {
#ifdef KD_REMUX_TEST_SEAMS
    static const std::uint64_t bytes = [] {
        const char* mib = std::getenv("KD_REMUXTEST_CEILING_MIB");
        const long long value = mib != nullptr ? std::atoll(mib) : 0;
        return value > 0 && value < (1LL << 40) ? std::uint64_t(value) << 20 : kRecordCeilingBytes;
    }();
    return bytes;
#else
    return kRecordCeilingBytes;
#endif
}

}  // namespace

bool holdRecords(std::uint64_t bytes) {
    if (bytes > ceilingBytes() - held) return false;
    held += bytes;
    return true;
}

void releaseRecords(std::uint64_t bytes) { held -= std::min(bytes, held); }

std::uint64_t heldRecordBytes() { return held; }

std::string recordCeilingMessage() {
    const std::string mib = std::to_string(ceilingBytes() >> 20);
    return translateFormat("샘플 기록이 메모리 한도(%s MiB)를 넘습니다 — 샘플이 너무 많은 파일입니다", mib.c_str());
}

RecordRun::RecordRun() : outer_(held) { held = 0; }

RecordRun::~RecordRun() { held = outer_; }
