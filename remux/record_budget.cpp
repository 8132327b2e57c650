#include "remux/record_budget.h"

#include "remux/messages.h"

namespace {

// kordane-remux runs one command on one thread; so do the harnesses that call the engine.
std::uint64_t held = 0;

}  // namespace

bool holdRecords(std::uint64_t bytes) {
    if (bytes > kRecordCeilingBytes - held) return false;
    held += bytes;
    return true;
}

void releaseRecords(std::uint64_t bytes) { held -= std::min(bytes, held); }

std::uint64_t heldRecordBytes() { return held; }

std::string recordCeilingMessage() {
    const std::string mib = std::to_string(kRecordCeilingBytes >> 20);
    return translateFormat("샘플 기록이 메모리 한도(%s MiB)를 넘습니다 — 샘플이 너무 많은 파일입니다", mib.c_str());
}

RecordRun::RecordRun() : outer_(held) { held = 0; }

RecordRun::~RecordRun() { held = outer_; }
