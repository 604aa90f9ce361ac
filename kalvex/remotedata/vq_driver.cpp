#include "kalvex/remotedata/vq_driver.h"

namespace Vq {

std::shared_ptr<IVqEngine> TVqDriverFireDAC::GetEngine() {
    if (!Connection) throw EVqError("Property Connection not defined in VqDriverFireDAC!");
    return TVqEngineFireDAC::New(*Connection, FreeConnection);
}

}  // namespace Vq
