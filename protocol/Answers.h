#pragma once

// Everything that takes logger answers apart, in one include.
//
// Which readers can throw, and what:
//   ParseValuesReply  ConvertError "Cannot convert %s to hum" / t1 / t2 / t3 / mvs
//   ParseSafeLine     the same, from the values of a measurement line, and
//                     whatever its output callbacks throw
//   ParsePage97       ConvertError "'$..' is not a valid integer value"
// Everything else here (field readers, clock, identity, serial, mode, LED,
// "H", NB-IoT status) never throws and reports failure through its result.
//
// How the worker's steps map onto these: the worker keeps its records
// (fInfo, fMeasurement, fLoggerHeader) and passes the one to fill by reference; what
// a reader would post or hand to the data store goes through callbacks
// (SafeLineOutput), and the worker's own download state (the previous record,
// the last date, the midnight-fix and Vadlec flags) is a SafeLineSession the
// worker keeps for one download.

#include "protocol/DateTimeReply.h"
#include "protocol/FieldReaders.h"
#include "protocol/Header.h"
#include "protocol/Nb97.h"
#include "protocol/SafeLine.h"
#include "protocol/SmallAnswers.h"
#include "protocol/ValuesReply.h"
