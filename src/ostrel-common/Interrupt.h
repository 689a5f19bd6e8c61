#pragma once

// What Ctrl-C does to a program that scans without a screen: during the scan
// it cancels the scan; once the scan is over it ends the process by the
// default action, also while an output blocks (a FIFO without a reader, a
// stalled pipe), and a file being replaced is then never left partial. A
// process started with SIGINT ignored (a background job of a shell script,
// nohup) keeps ignoring it, so a Ctrl-C meant for others does not reach it.
// Main thread.

#include <initializer_list>

#include "OstrelCore/ScanCancellationToken.h"

namespace OstrelCommon {

/// Makes SIGINT cancel `token`, which must live as long as the process,
/// unless SIGINT is ignored. True when the handler was installed.
bool cancelOnInterrupt(OstrelCore::ScanCancellationToken& token);

/// As cancelOnInterrupt, for each of `signals` (a program whose launcher
/// passes an interrupt on as another signal cancels on that one too). True
/// when every handler was installed.
bool cancelOnSignals(OstrelCore::ScanCancellationToken& token, std::initializer_list<int> signals);

/// Once the scan is over: SIGINT, and every other signal given to
/// cancelOnSignals, takes its default action again where the handler was
/// installed, and stays ignored where it was.
void endOnInterrupt();

}  // namespace OstrelCommon
