#include "framework/BusinessContainer.h"

#include "api/Conversions.h"
#include "api/VLR_Types.h"

namespace VLR {

BusinessContainer::BusinessContainer(long state) : state(state) {}

BusinessContainer::~BusinessContainer() = default;

std::string BusinessContainer::dump() const { return "\r\nState: " + toString(state); }

long BusinessContainer::getState() const { return state; }

void BusinessContainer::setState(long newState) { state = newState; }

long BusinessContainer::exportToXml(DOMElement*&, DOMDocument*&) { return OK; }

long BusinessContainer::importFromXml(const DOMElement*) { return OK; }

}  // namespace VLR
