/*
 * Gives a new engine at each call over one borrowed connection; once Notification names that
 * connection the pointer is dropped and GetEngine throws until another is set.
 */
#include "kalvex/remotedata/vq_driver.h"

#include "kalvex/remotedata/vq_consts.h"

namespace Vq {

std::string TVqDriverBase::About() const { return GetAbout(); }

std::shared_ptr<IVqEngine> TVqDriverFireDAC::GetEngine() {
    if (!Connection) throw EVqError("Property Connection not defined in VqDriverFireDAC!");
    return TVqEngineFireDAC::New(*Connection, FreeConnection);
}

void TVqDriverFireDAC::Notification(const TVqDBConnection* removed) {
    if (removed && removed == Connection) Connection = nullptr;
}

}  // namespace Vq
