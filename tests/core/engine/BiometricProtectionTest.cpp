#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/capture/PlatformFacts.hpp"
#include "core/engine/BioAttributeIds.hpp"
#include "core/engine/BiometricKey.hpp"
#include "core/engine/ESSUtils.hpp"
#include "core/util/Sha512.hpp"
#include "support/PdfTestSupport.hpp"
#include "support/TestPki.hpp"

using namespace penvora;
using namespace penvora::core::engine;
using namespace penvora::core::securepdf;
using namespace penvora::core::util;
namespace engine = penvora::core::engine;
using testsupport::CapturedLog, testsupport::fixture, testsupport::TempDir;

namespace {

const std::string kCertPem = fixture("pki/test-bio-encryption.pem");
const std::string kKeyPem = fixture("pki/test-bio-encryption.key.pem");

std::string b64(const std::string& s) { return core::util::base64Encode(s); }
using testsupport::inflateZlib;

// Opens a protected record with the real openssl command line.
Bytes openWithOpenssl(const std::string& protectedB64) {
  TempDir dir;
  auto der = core::util::base64Decode(protectedB64);
  EXPECT_TRUE(der);
  testsupport::writeText(dir / "env.der", toString(*der));
  auto r = testsupport::run("openssl cms -decrypt -inform DER -in " + (dir / "env.der").string() + " -inkey " +
                            kKeyPem + " -recip " + kCertPem + " -out " + (dir / "out.bin").string() + " 2>&1");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return toBytes(testsupport::readText(dir / "out.bin"));
}

class RecordingSigner : public SignatureConfigurable {
 public:
  std::vector<std::string> settings;
  int failAt = -1;
  std::string config(const std::string& s) override {
    if (static_cast<int>(settings.size()) == failAt) throw std::runtime_error("unknown setting");
    settings.push_back(s);
    return {};
  }
};

}  // namespace

TEST(ProtectRecord, OpensWithOpensslAndGivesTheSdiLayoutFromPemOrDer) {
  const std::string record = pdftest::bioRecord(5);
  auto prot = engine::ESS::protectRecord(b64(record), b64(testsupport::readText(kCertPem)));
  ASSERT_TRUE(prot);
  Bytes sdi = inflateZlib(openWithOpenssl(*prot));
  EXPECT_EQ(sdi, *core::util::base64Decode(ESSUtils::pointsToBinary(ESSUtils::split(record, '\n'))));
  EXPECT_EQ(toString(Bytes(sdi.begin(), sdi.begin() + 3)), "SDI");
  EXPECT_EQ(sdi.size(), 35u + 5 * 8);
  // The certificate's DER form seals to the same recipient: a fresh key
  // and IV, the same length, the same record inside.
  CapturedLog log;
  auto again = engine::ESS::protectRecord(
      b64(record), testsupport::run("openssl x509 -in " + kCertPem + " -outform DER | base64 -w0").output);
  ASSERT_TRUE(again);
  EXPECT_TRUE(log.contains("Error, encoding key biometric not in b64 format"));
  EXPECT_NE(*again, *prot);
  EXPECT_EQ(again->size(), prot->size());
  EXPECT_EQ(inflateZlib(openWithOpenssl(*again)), sdi);
}

// The built-in encryption certificate is the fixture's: its key opens the record.
TEST(ProtectRecord, HeaderOnlyRecordWithTheDefaultCertificateIsIndefiniteOutsideDefiniteInside) {
  auto prot = engine::ESS::protectRecord(b64(pdftest::bioRecord(0)), std::nullopt);
  ASSERT_TRUE(prot);
  EXPECT_EQ(inflateZlib(openWithOpenssl(*prot)).size(), 35u);
  auto der = core::util::base64Decode(*prot);
  ASSERT_TRUE(der);
  const Bytes head{0x30, 0x80, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
                   0x07, 0x03, 0xA0, 0x80, 0x30, 0x80, 0x02, 0x01, 0x00, 0x31};
  EXPECT_EQ(Bytes(der->begin(), der->begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(Bytes(der->end() - 10, der->end()), Bytes(10, 0x00));
}

TEST(ProtectRecord, BadInputGivesNothingWithItsLogLine) {
  CapturedLog log;
  EXPECT_FALSE(engine::ESS::protectRecord(b64("only\ntwo"), std::nullopt));
  EXPECT_FALSE(engine::ESS::protectRecord("!!!not base64!!!", std::nullopt));
  EXPECT_FALSE(engine::ESS::protectRecord(core::util::base64Encode(Bytes{0xFF, 0xFE, 0x0A, 0x0A, 0x0A}), std::nullopt));
  EXPECT_FALSE(engine::ESS::protectRecord(b64(pdftest::bioRecord(3)),
                                          b64("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n")));
  EXPECT_TRUE(log.contains("Could not parse encryption certificate"));
  EXPECT_TRUE(log.contains("BIO DATA ENCRYPTION: No se pudo cifrar con Security.framework"));
  log.lines.clear();
  // Unknown characters are skipped: "%%%" reads as an empty text.
  EXPECT_FALSE(engine::ESS::protectRecord(b64(pdftest::bioRecord(3)), "%%%"));
  EXPECT_TRUE(log.contains("Could not parse encryption certificate"));
  log.lines.clear();
  EXPECT_FALSE(
      engine::ESS::protectRecord(b64(pdftest::bioRecord(3)), core::util::base64Encode(Bytes{0xC3, 0x28, 0x41})));
  EXPECT_TRUE(log.contains("Error, encoding key biometric not in b64 format"));
  log.lines.clear();
  // A key RSA cannot encrypt with: the line names no error of OpenSSL's
  // (none occurred), not the PEM text's failed reading as DER before.
  testsupport::TempDir ec;
  pdftest::selfSigned(ec, "/CN=Elliptic", "20250101000000Z", "20350101000000Z");
  EXPECT_FALSE(engine::ESS::protectRecord(b64(pdftest::bioRecord(3)), b64(testsupport::readText(ec / "c.pem"))));
  EXPECT_TRUE(log.contains("RSA encrypt failed: ")) << (log.lines.empty() ? "" : log.lines.front());
}

TEST(RecordSummary, InflatesToTheTwoHeaderLines) {
  const std::string record = pdftest::bioRecord(3);
  auto summary = engine::ESS::recordSummary(b64(record));
  ASSERT_TRUE(summary);
  auto lines = ESSUtils::split(record, '\n');
  EXPECT_EQ(toString(inflateZlib(*core::util::base64Decode(*summary))), lines[0] + "\r\n" + lines[1]);
  EXPECT_FALSE(engine::ESS::recordSummary(b64("a\nb")));
}

TEST(IssuerAndSerial, MatchesOpenssl) {
  auto pem = testsupport::readText(kCertPem);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_TRUE(x);
  const auto encoded = [](auto i2d, auto* object) {
    unsigned char* buf = nullptr;
    const int n = i2d(object, &buf);
    Bytes out(buf, buf + n);
    OPENSSL_free(buf);
    return out;
  };
  const Bytes der = encoded(i2d_X509, x), issuer = encoded(i2d_X509_NAME, X509_get_issuer_name(x)),
              serialTlv = encoded(i2d_ASN1_INTEGER, X509_get_serialNumber(x));
  X509_free(x);

  auto is = engine::ESS::issuerAndSerial(der);
  ASSERT_TRUE(is);
  EXPECT_EQ(is->first, issuer);
  EXPECT_EQ(ESSUtils::derTagged(0x02, is->second), serialTlv);
  for (std::size_t cut : {0ul, 3ul, 5ul, 20ul, 200ul})
    EXPECT_FALSE(engine::ESS::issuerAndSerial(Bytes(der.begin(), der.begin() + static_cast<long>(cut)))) << cut;
  EXPECT_FALSE(engine::ESS::issuerAndSerial(Bytes{0x31, 0x03, 0x30, 0x01, 0x00}));
}

TEST(AddBioData, FailuresReturnFalse) {
  RecordingSigner signer;
  EXPECT_FALSE(engine::ESS::addBioData(b64("x"), std::nullopt, signer));
  EXPECT_TRUE(signer.settings.empty());
  CapturedLog log;
  RecordingSigner failing;
  failing.failAt = 0;
  EXPECT_FALSE(engine::ESS::addBioData(b64(pdftest::bioRecord(3)), std::nullopt, failing));
  EXPECT_TRUE(failing.settings.empty());  // the second call is not made
  EXPECT_TRUE(log.contains("addBioData config error: unknown setting"));
}

TEST(RestampDocumentHash, ReplacesOnlyTheDigestAndAnyFailureReturnsTheInput) {
  TempDir dir;
  testsupport::writeText(dir / "doc.pdf", "%PDF-1.7 other document");
  const std::string record = pdftest::bioRecord(3), doc = (dir / "doc.pdf").string();
  const std::string sw = b64(std::string("Penvora SDK ") + core::capture::kPlatformName + "|1.0|SHA-2-512 PDF: abc");
  std::string expected = record;
  expected.replace(expected.find(sw), sw.size(),
                   b64(std::string("Penvora SDK ") + core::capture::kPlatformName +
                       "|1.0|SHA-2-512 PDF: " + sha512Hex(toBytes("%PDF-1.7 other document"))));
  EXPECT_EQ(toString(*core::util::base64Decode(engine::ESS::restampDocumentHash(b64(record), doc))), expected);

  std::string noMarker = record;
  noMarker.replace(noMarker.find(sw), sw.size(), b64("something else"));
  EXPECT_EQ(engine::ESS::restampDocumentHash(b64(noMarker), doc), b64(noMarker));
  EXPECT_EQ(engine::ESS::restampDocumentHash(b64(record), (dir / "missing.pdf").string()), b64(record));
  EXPECT_EQ(engine::ESS::restampDocumentHash("not base64", doc), "not base64");
  EXPECT_EQ(engine::ESS::restampDocumentHash(b64("no columns here"), doc), b64("no columns here"));
}

TEST(BiometricKey, SaysWhyAKeyCannotOpenRecordsAndNeverAsksForAPassphrase) {
  const auto openssl = [](const std::string& args) {
    return testsupport::run("openssl " + args + " 2>/dev/null").output;
  };
  const std::string key = testsupport::readText(kKeyPem);
  const struct {
    std::string pem, problem;
  } cases[] = {
      {key, ""},
      {" \n", "the key file cannot be read: it is empty"},
      {openssl("pkey -in " + kKeyPem + " -aes256 -passout pass:x"), "the key is encrypted"},
      {openssl("rsa -in " + kKeyPem + " -aes256 -passout pass:x -traditional"), "the key is encrypted"},
      {testsupport::readText(kCertPem), "not an RSA private key but a certificate"},
      {openssl("genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256"), "not an RSA private key but an EC key"},
      {"-----BEGIN PRIVATE KEY-----\nnot base64\n-----END PRIVATE KEY-----\n", "no PEM private key"},
  };
  for (const auto& c : cases) {
    const std::string problem = BiometricKey::problem(c.pem);
    EXPECT_TRUE(c.problem.empty() ? problem.empty() : problem.find(c.problem) != std::string::npos) << problem;
  }
}
