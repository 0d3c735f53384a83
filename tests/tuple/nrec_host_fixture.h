// The fixture of the tests that read stored records through the reference host: the
// data-layer fixture with the host installed, a counting memory object and a record buffer.
#ifndef RVI_TESTS_TUPLE_NREC_HOST_FIXTURE_H
#define RVI_TESTS_TUPLE_NREC_HOST_FIXTURE_H

#include "tuple/nrec_ref_host.h"
#include "tuple/tuple4_nrec.h"
#include "types/dop_samples.h"

namespace nrechost {

// The data-layer fixture with the host installed, a counting memory object and a record
// buffer any record fits (filled with 0xEE, so bytes a writer leaves show).
class HostTest : public dtatest::DtaTest {
  protected:
    dtatest::CountingMemobj mo;
    Host host;
    dtatest::Bytes buf = dtatest::Bytes(TUPLE4_REC_ROOM + 64, 0xEE);

    void SetUp() override
    {
        DtaTest::SetUp();
        host.install();
    }
};

} // namespace nrechost

#endif
