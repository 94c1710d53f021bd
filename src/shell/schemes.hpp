#pragma once
// The two custom schemes of the web context.
//
//   brivon://app/<path>             the embedded user interface (resources)
//   brivon-file://localhost/<path>  local files inside the allowed folders,
//                                   with byte ranges so a video can seek
//
// Both are secure contexts; the local-file scheme answers the app's origin
// for cross-origin reads (fetch, canvas) of its files.

#include <webkit2/webkit2.h>

namespace brivon::shell {

void register_schemes(WebKitWebContext* context);

}  // namespace brivon::shell
