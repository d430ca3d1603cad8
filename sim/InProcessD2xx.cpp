/*
 * Builds a driver function table whose entries send each call straight to the shared bus returned
 * by TheBus(), so code written against the driver's calling convention reaches the simulation in
 * the same process. Each wrapper only passes its arguments through. The separate set and clear
 * driver entries for DTR and RTS become one bus method taking a flag.
 */
#include "sim/InProcessD2xx.h"

#include "sim/Bus.h"

namespace vizmo::sim {

namespace {

using namespace vizmo::d2xx;

// Each wrapper carries VIZMO_D2XX_CALL so its type matches the function-pointer fields of
// d2xx::Api, and it looks the bus up afresh on every call.
Status VIZMO_D2XX_CALL ListDevicesImpl(void* a1, void* a2, Dword flags) {
    return TheBus().ListDevices(a1, a2, flags);
}
Status VIZMO_D2XX_CALL OpenImpl(int index, Handle* h) {
    return TheBus().Open(index, h);
}
Status VIZMO_D2XX_CALL OpenExImpl(void* arg, Dword flags, Handle* h) {
    return TheBus().OpenEx(arg, flags, h);
}
Status VIZMO_D2XX_CALL CloseImpl(Handle h) {
    return TheBus().Close(h);
}
Status VIZMO_D2XX_CALL SetBaudRateImpl(Handle h, Dword baud) {
    return TheBus().SetBaudRate(h, baud);
}
Status VIZMO_D2XX_CALL SetDataCharacteristicsImpl(Handle h, uint8_t w, uint8_t s, uint8_t p) {
    return TheBus().SetDataCharacteristics(h, w, s, p);
}
// The driver's set and clear entries both become the bus's single SetDtr with true or false; the
// RTS pair below works the same way.
Status VIZMO_D2XX_CALL SetDtrImpl(Handle h) {
    return TheBus().SetDtr(h, true);
}
Status VIZMO_D2XX_CALL ClrDtrImpl(Handle h) {
    return TheBus().SetDtr(h, false);
}
Status VIZMO_D2XX_CALL SetRtsImpl(Handle h) {
    return TheBus().SetRts(h, true);
}
Status VIZMO_D2XX_CALL ClrRtsImpl(Handle h) {
    return TheBus().SetRts(h, false);
}
Status VIZMO_D2XX_CALL PurgeImpl(Handle h, Dword mask) {
    return TheBus().Purge(h, mask);
}
Status VIZMO_D2XX_CALL WriteImpl(Handle h, void* buf, Dword n, Dword* written) {
    return TheBus().Write(h, buf, n, written);
}
Status VIZMO_D2XX_CALL ReadImpl(Handle h, void* buf, Dword n, Dword* read) {
    return TheBus().Read(h, buf, n, read);
}
Status VIZMO_D2XX_CALL GetQueueStatusImpl(Handle h, Dword* n) {
    return TheBus().GetQueueStatus(h, n);
}
Status VIZMO_D2XX_CALL SetDivisorImpl(Handle h, uint16_t d) {
    return TheBus().SetDivisor(h, d);
}
Status VIZMO_D2XX_CALL GetModemStatusImpl(Handle h, Dword* s) {
    return TheBus().GetModemStatus(h, s);
}
Status VIZMO_D2XX_CALL SetTimeoutsImpl(Handle h, Dword r, Dword w) {
    return TheBus().SetTimeouts(h, r, w);
}
Status VIZMO_D2XX_CALL SetFlowControlImpl(Handle h, uint16_t mode, uint8_t on, uint8_t off) {
    return TheBus().SetFlowControl(h, mode, on, off);
}
// The two comm-state entries return int rather than Status, passing on whatever the bus returns.
int VIZMO_D2XX_CALL GetCommStateImpl(Handle h, CommState* s) {
    return TheBus().GetCommState(h, s);
}
int VIZMO_D2XX_CALL SetCommStateImpl(Handle h, CommState* s) {
    return TheBus().SetCommState(h, s);
}

}  // namespace

// Assigns each of the twenty entries from the wrappers above; the table keeps no state of its own,
// so every copy of it acts on the same bus.
d2xx::Api InProcessD2xxApi() {
    d2xx::Api api;
    api.ListDevices = ListDevicesImpl;
    api.Open = OpenImpl;
    api.OpenEx = OpenExImpl;
    api.Close = CloseImpl;
    api.SetBaudRate = SetBaudRateImpl;
    api.SetDataCharacteristics = SetDataCharacteristicsImpl;
    api.SetDtr = SetDtrImpl;
    api.ClrDtr = ClrDtrImpl;
    api.SetRts = SetRtsImpl;
    api.ClrRts = ClrRtsImpl;
    api.Purge = PurgeImpl;
    api.Write = WriteImpl;
    api.Read = ReadImpl;
    api.GetQueueStatus = GetQueueStatusImpl;
    api.SetDivisor = SetDivisorImpl;
    api.GetModemStatus = GetModemStatusImpl;
    api.SetTimeouts = SetTimeoutsImpl;
    api.SetFlowControl = SetFlowControlImpl;
    api.GetCommState = GetCommStateImpl;
    api.SetCommState = SetCommStateImpl;
    return api;
}

}  // namespace vizmo::sim
