#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/sha.h>
#include <qpdf/QPDF.hh>

#include "core/securepdf/HttpClient.hpp"
#include "core/securepdf/SecurePdfError.hpp"
#include "core/securepdf/TimestampClient.hpp"
#include "penvora/SignatureVerifier.hpp"
#include "support/TestPki.hpp"
#include "support/UpdateSupport.hpp"

using namespace penvora::core::securepdf;
using testsupport::readText, testsupport::run, testsupport::TempDir, testsupport::writeText;

namespace {

// The time-stamp token in a signature's unsigned attributes, and the
// signature value it stamps.
struct Stamp {
  std::string token, signatureValue;
};

Stamp stampOf(const std::string& cmsDer) {
  Stamp s;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(cmsDer.data());
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(cmsDer.size()));
  if (!cms) return s;
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
  const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
  s.signatureValue.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                          static_cast<std::size_t>(ASN1_STRING_length(value)));
  const int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  if (at >= 0) {
    ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, at), 0);
    s.token.assign(reinterpret_cast<const char*>(t->value.sequence->data),
                   static_cast<std::size_t>(t->value.sequence->length));
  }
  CMS_ContentInfo_free(cms);
  return s;
}

class TimestampTest : public ::testing::Test {
 protected:
  void TearDown() override { setNetworkTimeouts(0, 0); }
  // `openssl ts -verify` of a time-stamp token over the data it stamps.
  bool tokenVerifies(const std::string& token, const std::string& data) {
    writeText(dir / "token.der", token);
    writeText(dir / "data.bin", data);
    auto r = run("openssl ts -verify -token_in -in '" + (dir / "token.der").string() + "' -data '" +
                 (dir / "data.bin").string() + "' -CAfile '" + pki.file("ca.pem").string() + "' 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.exitCode == 0;
  }
  // A signer of `pdf`, written as in.pdf, to `out` with the test PKI's signer.
  PDFSign signerOf(const std::string& pdf, const std::string& out) {
    writeText(dir / "in.pdf", pdf);
    auto s = pdftest::signer(dir / "in.pdf", dir / out);
    s.signingCert =
        std::make_shared<Certificate>(CertStoreTypes::cstPFXFile, pki.file("signer.p12").string(), "pw", "*");
    return s;
  }
  // The long-term validation update of `in` to ltv.pdf, status from any source.
  PDFSign ltvOf(const std::string& in) {
    PDFSign ltv;
    ltv.inputFile = (dir / in).string();
    ltv.outputFile = (dir / "ltv.pdf").string();
    ltv.timestampServer = tsa.url();
    ltv.validationPolicy = PDFSignValidationPolicies::vpFullNoTrust;
    return ltv;
  }
  pdftest::TestPki pki;
  pdftest::TestTsa tsa{pki};
  TempDir dir;
};

TEST_F(TimestampTest, ProfileTCarriesAVerifiableTokenOverTheSignatureValue) {
  auto s = signerOf(pdftest::plainPdf(), "out.pdf");
  s.signingCert = pdftest::defaultCertificate();
  s.signatureProfile = PDFSignSignatureProfiles::pfBaselineT;
  // Credentials go as basic authentication and never into the file.
  s.timestampServer = "http://tsauser:tsapass@" + tsa.url().substr(7);
  s.sign();
  EXPECT_NE(tsa.lastHeaders().find("Authorization: Basic dHNhdXNlcjp0c2FwYXNz"), std::string::npos)
      << tsa.lastHeaders();

  const std::string file = readText(dir / "out.pdf");
  EXPECT_EQ(file.find("tsapass"), std::string::npos);
  auto sigs = pdftest::signatures(file);
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_TRUE(pdftest::opensslVerifies(sigs[0], dir.path()));
  const Stamp stamp = stampOf(sigs[0].cmsDer);
  ASSERT_FALSE(stamp.token.empty());
  EXPECT_TRUE(tokenVerifies(stamp.token, stamp.signatureValue));
  EXPECT_EQ(pdftest::pdfsigValidations(dir / "out.pdf"), std::vector<std::string>{"Signature is Valid."});
}

TEST_F(TimestampTest, MisbehavingAuthoritiesFailWithAClearErrorAndNoOutput) {
  writeText(dir / "in.pdf", pdftest::plainPdf());
  setNetworkTimeouts(1, 2);
  using M = pdftest::TestTsa::Mode;
  for (const auto& [mode, message] :
       std::initializer_list<std::pair<M, const char*>>{{M::httpError, "answered HTTP 500"},
                                                        {M::garbage, "not a time-stamp response"},
                                                        {M::wrongImprint, "imprint or nonce differ"},
                                                        {M::refuse, "refused the request"},
                                                        {M::expiredCertificate, "valid now"},
                                                        {M::huge, "larger than 16 MB"},
                                                        {M::pastClock, "dated before it was asked for"},
                                                        {M::futureClock, "dated ahead of this machine's clock"},
                                                        {M::stall, "no answer in time"}}) {
    tsa.mode = mode;
    auto s = pdftest::signer(dir / "in.pdf", dir / "out.pdf");
    s.signatureProfile = PDFSignSignatureProfiles::pfBaselineT;
    s.timestampServer = tsa.url();
    pdftest::expectFailure(s, message, dir.path());
  }
}

// `openssl ts` stamps with the clock of this machine, so the bounds of a
// token's time are checked on the rule itself.
TEST(TimestampTokenTime, LiesBetweenAskingAndAnsweringWithinTheSkew) {
  const std::time_t asked = 1'800'000'000, answered = asked + 40, skew = kTimestampClockSkewSeconds;
  for (const std::time_t fits : {asked - skew, asked, answered, answered + skew})
    EXPECT_EQ(tokenTimeProblem(fits, asked, answered), nullptr) << fits - asked;
  EXPECT_STREQ(tokenTimeProblem(answered + skew + 1, asked, answered), "ahead of this machine's clock");
  EXPECT_STREQ(tokenTimeProblem(asked - skew - 1, asked, answered), "before it was asked for");
  EXPECT_STREQ(tokenTimeProblem(0, asked, answered), "at a time that cannot be read");
}

TEST_F(TimestampTest, LongTermValidationAddsDssAndADocumentTimestamp) {
  pki.startOcsp();
  auto s = signerOf(pdftest::plainPdf(2), "signed.pdf");
  s.signatureProfile = PDFSignSignatureProfiles::pfBaselineT;
  s.timestampServer = tsa.url();
  s.sign();

  PDFSign ltv = ltvOf("signed.pdf");
  ltv.overwrite = true;
  ltv.config("CompressDSS=true");
  ltv.update();

  const std::string signedFile = readText(dir / "signed.pdf"), ltvFile = readText(dir / "ltv.pdf");
  EXPECT_EQ(ltvFile.compare(0, signedFile.size(), signedFile), 0);
  EXPECT_TRUE(pdftest::qpdfCheckClean(dir / "ltv.pdf"));
  // pdfsig checks the signature and lists the document time-stamp without
  // verifying it; openssl ts verifies that one below.
  const auto validations = pdftest::pdfsigValidations(dir / "ltv.pdf");
  ASSERT_EQ(validations.size(), 2u);
  EXPECT_EQ(validations[0], "Signature is Valid.");
  // Our verifier counts the whole update as validation data, which keeps the signature valid.
  const auto first = penvora::verifySignatures((dir / "ltv.pdf").string()).signatures.at(0);
  EXPECT_TRUE(first.valid) << first.problem;
  ASSERT_EQ(first.laterUpdates.size(), 1u);
  EXPECT_EQ(first.laterUpdates[0].change, "validation data") << first.laterUpdates[0].detail;
  EXPECT_EQ(first.modification, "allowed");

  const std::string text = pdftest::qdf(dir / "ltv.pdf");
  for (const char* part : {"/DSS", "/SubFilter /ETSI.RFC3161", "/Type /DocTimeStamp"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  // The first signature's VRI key: SHA-1 of its /Contents.
  auto sigs = pdftest::signatures(ltvFile);
  ASSERT_EQ(sigs.size(), 2u);
  const std::string raw =
      *penvora::core::util::hexDecode(ltvFile.substr(sigs[0].range[1] + 1, sigs[0].range[2] - sigs[0].range[1] - 2));
  unsigned char sha1[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), sha1);
  EXPECT_NE(text.find("/" + penvora::core::util::hexEncode(sha1, sizeof sha1)), std::string::npos) << "VRI entry";

  // The DSS holds the signer, CA and TSA certificates, the signer's OCSP
  // answer and the CA's CRL (the TSA publishes only a CRL).
  const auto countIn = [&](const std::string& key2) {
    const auto at = text.find(key2 + " [");
    if (at == std::string::npos) return -1;
    const auto end = text.find(']', at);
    int refs = 0;
    for (auto r = text.find(" R", at); r != std::string::npos && r < end; r = text.find(" R", r + 1)) ++refs;
    return refs;
  };
  EXPECT_EQ(countIn("/Certs"), 3);
  EXPECT_EQ(countIn("/OCSPs"), 1);
  EXPECT_EQ(countIn("/CRLs"), 1);
  const std::string added = ltvFile.substr(signedFile.size());
  EXPECT_GE(pdftest::occurrences(added, "/FlateDecode"), 5u) << "the five DSS streams are compressed";

  // The document time-stamp verifies over its byte ranges.
  EXPECT_TRUE(tokenVerifies(sigs[1].cmsDer, sigs[1].signedData));
  EXPECT_TRUE(pdftest::opensslVerifies(sigs[0], dir.path()));
}

TEST_F(TimestampTest, WithoutATimeStampServerTheValidationDataComesAlone) {
  pki.startOcsp();
  // A PDF 1.4 file: the DSS extension builds on 1.7, which the catalog then says.
  signerOf(pdftest::replaced(pdftest::plainPdf(), "%PDF-1.7", "%PDF-1.4"), "signed.pdf").sign();
  PDFSign ltv = ltvOf("signed.pdf");
  ltv.timestampServer.clear();
  ltv.update();
  const std::string text = pdftest::qdf(dir / "ltv.pdf");
  EXPECT_NE(text.find("/DSS"), std::string::npos);
  EXPECT_NE(text.find("/ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >>"), std::string::npos);
  EXPECT_NE(text.find("/Version /1.7"), std::string::npos);
  EXPECT_EQ(penvora::verifySignatures((dir / "ltv.pdf").string()).signatures.at(0).modification, "allowed");
  EXPECT_EQ(text.find("/DocTimeStamp"), std::string::npos);
  EXPECT_TRUE(pdftest::qpdfCheckClean(dir / "ltv.pdf"));
  EXPECT_EQ(pdftest::pdfsigValidations(dir / "ltv.pdf"), std::vector<std::string>{"Signature is Valid."});

  // Validation data added again refers to the certificates already there
  // (the OCSP answer is a new one).
  PDFSign again = ltvOf("ltv.pdf");
  again.timestampServer.clear();
  again.outputFile = (dir / "again.pdf").string();
  again.update();
  const std::string bytes = readText(dir / "again.pdf");
  QPDF q;
  q.processMemoryFile("again", bytes.data(), bytes.size());
  QPDFObjectHandle dss = q.getRoot().getKey("/DSS");
  EXPECT_EQ(dss.getKey("/Certs").getArrayNItems(), 2);
  EXPECT_EQ(dss.getKey("/OCSPs").getArrayNItems(), 2);
  EXPECT_EQ(pdftest::pdfsigValidations(dir / "again.pdf"), std::vector<std::string>{"Signature is Valid."});
}

TEST_F(TimestampTest, LongTermValidationWithoutReachableStatusFailsWithoutOutput) {
  // No OCSP responder running and the CRL gone.
  pki.serveCrl = false;
  setNetworkTimeouts(1, 2);
  signerOf(pdftest::plainPdf(), "signed.pdf").sign();
  PDFSign ltv = ltvOf("signed.pdf");
  const std::string error = testsupport::errorOf<SecurePdfError>([&] { ltv.update(); });
  EXPECT_NE(error.find("Validation data cannot be fetched for"), std::string::npos) << error;
  EXPECT_NE(error.find("LTV Test Signer"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "ltv.pdf"));

  ltv.validationPolicy = PDFSignValidationPolicies::vpNone;
  EXPECT_THROW(ltv.update(), SecurePdfError);
  EXPECT_THROW(ltvOf("in.pdf").update(), SecurePdfError);
  EXPECT_FALSE(std::filesystem::exists(dir / "ltv.pdf"));
}

TEST_F(TimestampTest, ValidationDataFetchesAMissingIssuerAndRefusesARevokedCertificate) {
  // Many authorities send their certificate alone; its issuer is published
  // where the certificate says. Status from the CRL (no OCSP responder).
  // The default identity's chain does not hold the TSA's issuer either.
  tsa.sendChain = false;
  writeText(dir / "in.pdf", pdftest::plainPdf());
  auto byDefault = pdftest::signer(dir / "in.pdf", dir / "default.pdf");
  byDefault.signatureProfile = PDFSignSignatureProfiles::pfBaselineT;
  byDefault.timestampServer = tsa.url();
  byDefault.sign();
  setNetworkTimeouts(1, 2);
  pki.serveImpostor = true;
  const std::string impostor = testsupport::errorOf<SecurePdfError>([&] { ltvOf("default.pdf").update(); });
  EXPECT_NE(impostor.find("ca.cer did not issue it"), std::string::npos) << impostor;
  pki.serveImpostor = false;
  // Signed twice: the issuer fetched for the first signature belongs with
  // the second's validation data too.
  auto again = pdftest::signer(dir / "default.pdf", dir / "twice.pdf");
  again.signatureProfile = PDFSignSignatureProfiles::pfBaselineT;
  again.timestampServer = tsa.url();
  again.signatureWidgetPages = "0";
  again.sign();
  ltvOf("twice.pdf").update();
  const auto validations = pdftest::pdfsigValidations(dir / "ltv.pdf");  // and the unverified document time-stamp
  ASSERT_EQ(validations.size(), 3u);
  EXPECT_EQ(validations[0], "Signature is Valid.");
  EXPECT_EQ(validations[1], "Signature is Valid.");
  const std::string bytes = readText(dir / "ltv.pdf");
  QPDF q;
  q.processMemoryFile("ltv", bytes.data(), bytes.size());
  QPDFObjectHandle vri = q.getRoot().getKey("/DSS").getKey("/VRI");
  ASSERT_EQ(vri.getKeys().size(), 2u);
  for (const auto& key : vri.getKeys()) EXPECT_EQ(vri.getKey(key).getKey("/Cert").getArrayNItems(), 4) << key;

  auto s = signerOf(pdftest::plainPdf(), "signed.pdf");
  s.signatureProfile = PDFSignSignatureProfiles::pfBaselineT;
  s.timestampServer = tsa.url();
  s.sign();
  PDFSign ltv = ltvOf("signed.pdf");

  // The signer revoked in 2025: data proving only that is refused.
  pki.revokeSigner();
  std::filesystem::remove(dir / "ltv.pdf");
  const std::string error = testsupport::errorOf<SecurePdfError>([&] { ltv.update(); });
  EXPECT_NE(error.find("LTV Test Signer/O=Penvora Test is revoked (since 2025-01-01"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir / "ltv.pdf"));
}

}  // namespace
