#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/DateTime.h"
#include "protocol/Enums.h"

// Plain value records passed between the worker, the store, the viewer and the
// window. They are copied whole into queue messages and across threads, so they
// hold only values: no handles, no owned objects, and texts whose copies are
// independent.
//
// They are deliberately not packed. Every consumer reaches the fields by name
// and no file or wire format stores one of these records raw, so natural
// alignment costs nothing and keeps field access cheap and well-defined.

namespace vizmo {

// Identity of a logger taken from its identity answer, or the header of a
// logger firmware file.
struct FirmwareInfo {
    uint8_t Fw = 0;   // 255 when the digits were not a number
    uint8_t Sub = 0;  // 255 when the digits were not a number
    uint8_t Hw = 0;   // 255 when the digits were not a number
    std::string Serial;
    bool Blocked = false;
    uint8_t jrnHw = 0;  // adapter hardware version
    uint8_t jrnFw = 0;  // adapter firmware version
    std::string DeviceName;
    LoggerKind DeviceType = LoggerKind::dUnknown;
    std::string ConfigWord;  // configuration word between "^" and "%"
    std::string FirmwareFile;
    std::string Note;     // note text of a firmware file header
    bool Result = false;  // a firmware file header was recognised
};

// Resets the identity part only; the adapter versions, the device kind and
// the firmware-file fields are left for the caller, who sometimes needs them
// kept (the local firmware record carries the adapter versions across).
void Clear(FirmwareInfo& firmware);

// The four NB-IoT diagnostic pages as texts.
struct NbDiagnosticPages {
    // page 0: logger status
    std::string logger_status;
    std::string logger_bookm;
    std::string logger_ID;
    std::string logger_days;
    std::string logger_led;
    std::string logger_bat;
    std::string logger_days_ok;
    // page 1: transmission slots
    std::string nb_slot;
    std::string nb_attempt;
    std::string nb_reason;
    std::string nb_bookm;
    std::string nb_closem;
    std::string nb_emergencyday;
    std::string nb_finalday;
    // page 2: SIM and modem
    std::string nb_qccid;
    std::string nb_sign;
    std::string nb_battery;
    std::string nb_packet;
    std::string nb_operator;
    // page 3: radio
    std::string nb_startups;
    std::string nb_broadcastw;
    std::string nb_broadcast;
    std::string nb_tracking;
    std::string nb_eutran;
    std::string nb_qcsq;
    std::string nb_rsrq;  // never filled
    std::string nb_broadcastw_ok;
    std::string nb_broadcast_ok;
    std::string nb_eu_rsrp;
    std::string nb_eu_sinr;
    std::string nb_eu_rsrq;
};

// A value that copies share until one of them is changed: the NB-IoT pages
// ride along in every record, which a download copies and moves several times
// per measurement, yet only the worker's info record ever fills them. Copies
// stay independent as with any value; a change through Mut() clones first
// when the pages are shared.
template <class T>
class SharedValue {
  public:
    const T& operator*() const { return data_ ? *data_ : Empty(); }
    const T* operator->() const { return &**this; }
    T& Mut() {
        if (!data_) {
            data_ = std::make_shared<T>();
        } else if (data_.use_count() > 1) {
            data_ = std::make_shared<T>(*data_);
        }
        return *data_;
    }

  private:
    static const T& Empty() {
        static const T empty{};
        return empty;
    }
    std::shared_ptr<T> data_;
};

// One measurement, or (as the worker's info record) everything known about the
// attached logger.
struct Measurement {
    int32_t idx = 0;  // running number within the current download
    std::string serial;
    uint8_t DiodeSet = 0;  // 1 = LED lit
    uint8_t hh = 0;
    uint8_t mm = 0;
    uint8_t ss = 0;
    uint16_t year = 0;  // 42405 while a download has not yet seen a date record
    uint8_t month = 0;
    uint8_t day = 0;
    int32_t gtm = 0;  // time zone; the scale depends on where the record came from
    DateTime dateTime = 0;
    double seconds = 0;  // humidity test: ms from the values reading to this reading
    bool dtFound = false;
    std::string Adapter;
    uint8_t fw_bef = 0;
    uint8_t sub_bef = 0;
    uint8_t fw = 0;
    uint8_t sub = 0;
    uint8_t hw = 0;
    std::string configWord;
    FirmwareInfo ApplicableFirmware;  // firmware file that applies to this logger
    uint8_t Mode = 0;                 // 255 when unreadable
    std::string Modes;
    uint8_t ErFlag = 0;  // 0 good, 1 empty memory, 2 malformed, 33 bad time, 34 bad date
    int32_t hum = 0;
    double v_ntc_i = 0;
    double v_ctc_h = 0;
    double v_full = 0;
    double v_full_plus = 0;
    double t1 = 0;  // -100 = sensor not in the record
    double t2 = 0;
    double t3 = 0;
    uint16_t tt1 = 0;  // raw 12-bit temperature codes
    uint16_t tt2 = 0;
    uint16_t tt3 = 0;
    int32_t mvs = 0;
    int32_t Address = 0;
    int32_t adc = 0;
    bool blocked = false;
    uint8_t Battery = 0;  // percent
    uint8_t CapUsed = 0;  // percent
    uint8_t CapBook = 0;
    uint32_t iCount = 0;
    int32_t ADVal = 0;
    bool Res = false;
    std::string Msg;
    bool ResAvg = false;
    LoggerKind DeviceType = LoggerKind::dUnknown;
    std::string DeviceName;
    LoggerError DevError = LoggerError::dOK;
    std::string RawFields;
    int32_t TmpNan = 0;
    int32_t HumNan = 0;
    int32_t MvcNan = 0;
    std::string SimCard;
    std::string wtfPar;
    std::string eep1;
    bool Is97 = false;
    NbStatus St97 = NbStatus::pError;
    std::string St97s;
    std::string Full97;
    DateTime Start97 = 0;
    DateTime Stop97 = 0;
    std::string diagnosticCode;
    std::string diagnosticData;
    SharedValue<NbDiagnosticPages> eeprom97;
    double timeDelta = 0;  // days since the previous record of the download
    std::string ReplyChunk;
};

// What a memory scan or a seek found.
struct MemoryCapacity {
    uint32_t MaxAddress = 0;
    uint32_t LastAddress = 0;
    uint32_t Addr = 0;
    DateTime FirstEvent = 0;
    int32_t iCount = 0;
    int32_t DataCount = 0;
    uint32_t BookmarkAddr = 0;
    bool Result = false;
};

// A logger clock answer taken apart.
struct ClockReading {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t day = 0;
    uint16_t hh = 0;
    uint16_t mm = 0;
    uint16_t ss = 0;
    int32_t timezone = 0;  // quarter hours; -99 when unreadable
    bool Result = false;
    std::string Rep;
    std::string Msg;
};

// The record's dateTime from its date and time fields: the whole time when
// it is one, the date alone with ErFlag 33 when only the time is not, and 0
// with ErFlag 34 when the date is not either.
void EncodeRecordDateTime(Measurement& m);

// One message on the bar queue.
struct WorkerReport {
    DeviceState devState = DeviceState::tHeartBeat;
    WorkerReportKind typ = WorkerReportKind::tProBar;
    int32_t pos = 0;
    std::string msg;
};

}  // namespace vizmo
