#pragma once
// The process-wide libcurl initialisation, shared by the HTTP handle pool and the out-of-band
// senders below it. libcurl must be initialised once before any handle is made, and never again
// concurrently; it stays initialised until the process ends.

namespace cx {

/// Initialises libcurl on the first call; throws an incident when libcurl refuses.
void initializeCurlOnce();

} // namespace cx
