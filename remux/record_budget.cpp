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

std::string tableCeilingMessage(const char* table, std::uint64_t bytes) {
    const std::string mib = std::to_string(ceilingBytes() >> 20), size = std::to_string(bytes);
    return translateFormat("%s 표(%s바이트)가 메모리 한도(%s MiB)를 넘습니다 — 표가 지나치게 큰 파일입니다", table, size.c_str(),
                           mib.c_str());
}

std::string entriesCeilingMessage(const char* table, std::uint64_t entries) {
    const std::string mib = std::to_string(ceilingBytes() >> 20), count = std::to_string(entries);
    return translateFormat("%s 표의 항목 %s개를 담을 기록이 메모리 한도(%s MiB)를 넘습니다 — 표가 지나치게 큰 파일입니다", table,
                           count.c_str(), mib.c_str());
}

std::string nameCeilingMessage(std::uint32_t trackID, std::uint64_t bytes) {
    const std::string mib = std::to_string(ceilingBytes() >> 20), id = std::to_string(trackID), size = std::to_string(bytes);
    return translateFormat("트랙 %s의 이름(%s바이트)이 메모리 한도(%s MiB)를 넘습니다 — 이름이 지나치게 긴 파일입니다", id.c_str(),
                           size.c_str(), mib.c_str());
}

std::string moovCeilingMessage(std::uint64_t bytes, std::uint64_t tableBytes, std::uint64_t nameBytes) {
    const std::string mib = std::to_string(ceilingBytes() >> 20), size = std::to_string(bytes),
                      tables = std::to_string(tableBytes), names = std::to_string(nameBytes);
    if (bytes > ceilingBytes())
        return translateFormat("출력의 moov(%s바이트: 표 %s바이트, 트랙 이름 %s바이트)가 메모리 한도(%s MiB)를 넘습니다", size.c_str(),
                               tables.c_str(), names.c_str(), mib.c_str());
    // It fits alone: what the run holds already (the inputs' records, their copies of the names)
    // is the other half of the cause.
    const std::string holding = std::to_string(held);
    return translateFormat("출력의 moov(%s바이트: 표 %s바이트, 트랙 이름 %s바이트)가 이 작업이 이미 쥔 기록 %s바이트와 함께 메모리 한도(%s MiB)를 넘습니다",
                           size.c_str(), tables.c_str(), names.c_str(), holding.c_str(), mib.c_str());
}

RecordRun::RecordRun() : outer_(held) { held = 0; }

RecordRun::~RecordRun() { held = outer_; }
