#pragma once
// The base of the driver's catalog sources over the service's SHOW commands: it owns the
// platform source of one kind, runs it forward only and starts it again on CloseCursor.
#include "DataEngine/Metadata/CXMetadataSupport.h"

namespace Simba {
namespace Caldrix {

template <typename PlatformSource>
class CXShowMetadataSource : public DSI::DSIMetadataSource {
public:
    void CloseCursor() override { m_source.reset(); }
    bool Move(DSI::MetadataDirection direction, int64_t) override
    {
        MetadataSupport::RequireNext(direction);
        return m_source.next();
    }

    const PlatformSource& Source() const { return m_source; }

protected:
    CXShowMetadataSource(const DSI::MetadataRestrictions& restrictions, CXConnection& connection)
        : DSIMetadataSource(restrictions), m_session(MetadataSupport::SessionOf(connection)), m_source(&m_session)
    {
    }

    cx::Connection& m_session;
    PlatformSource m_source;
};

} // namespace Caldrix
} // namespace Simba
