/*
 * Builds the library's link: a D2XX transport opened the library's way and starting with the
 * closed handle, paired with a profile that sets the frame size, close wait, write-failure text
 * and end-state handling.
 */
#include "adapterlib/PontexLink.h"

#include <utility>

#include "link/D2xxTransport.h"

namespace vizmo::pontex {

LinkProfile Profile() {
    LinkProfile profile;
    profile.frameSize = 80;
    profile.refuseLongFrames = true;
    profile.closeWaitMs = 1;
    profile.writeFailure = "Pocet zapsanych byte %d <> (length(fBuf)=%d";
    profile.doubledEndState = false;
    return profile;
}

std::unique_ptr<AdapterLink> MakeLink(std::shared_ptr<D2xxBinding> binding) {
    return std::make_unique<AdapterLink>(
        std::make_unique<D2xxTransport>(std::move(binding), D2xxTransport::Opening::Library,
                                        kClosed),
        Profile());
}

}  // namespace vizmo::pontex
