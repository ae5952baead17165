#pragma once
// Internal to the transport folder.

// A peer closing its end must fail the write, not kill the process.
void IgnoreSigPipe();

#include "Rpc.h"
// Hands the call to the handler; a handler that throws answers an "internal"
// error instead of ending the connection or the caller.
TRpcResponse HandleRpcSafely(IRpcHandler& handler, const TRpcRequest& request, const TRpcContext& context);
