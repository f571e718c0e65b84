#include <gtest/gtest.h>

#include "core/capture/PlatformFacts.hpp"
#include "core/engine/BackgroundMask.hpp"
#include "core/securepdf/HttpClient.hpp"
#include "core/util/Sha512.hpp"
#include "core/util/UrlUserinfo.hpp"
#include "support/PdfTestSupport.hpp"

using namespace penvora;
using namespace penvora::core::engine;
using namespace penvora::core::util;
namespace engine = penvora::core::engine;
using testsupport::CapturedLog, testsupport::readText, testsupport::run, testsupport::ScopedEnv, testsupport::TempDir,
    testsupport::writeText;
namespace fs = std::filesystem;

namespace {

const std::string kBioCert = testsupport::fixture("pki/test-bio-encryption.pem");
const std::string kBioKey = testsupport::fixture("pki/test-bio-encryption.key.pem");

// A home of its own, so outputs land in a fresh documents folder.
class SignDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key files are counted in a temporary folder of this test alone:
    // other test programs sign at the same time.
    fs::create_directories(home / "tmp");
    writeText(home / "in.pdf", pdftest::documentPdf({{}, {90}, {}}, true));
    params.fileProperties->documentUris = {(home / "in.pdf").string()};
    params.fileProperties->author = "Ana Tester";
    params.fileProperties->reason = "Contract";
    params.certificate->encKeyB64 = pdftest::bioCertB64();
    params.widget->widgetType = PenvoraSDKWidgetType::fixed;
    ess.jpgB64 = core::util::base64Encode(pdftest::inkJpeg(150, 100, 10, 48, 140, 53));
    ess.bounds = {100, 150, 150, 100};
    ess.page = 2;
    ess.pointsB64 = core::util::base64Encode(pdftest::bioRecord(40, *sha512HexOfFile(home / "in.pdf")));
  }

  // The one signed file, empty when signing gave another count.
  fs::path signOne() {
    const auto out = engine::ESS::signDocuments(params, ess);
    EXPECT_EQ(out.size(), 1u);
    return out.size() == 1 ? out[0] : fs::path();
  }

  // penvora-verify on a signed file, with further arguments.
  static testsupport::CommandResult verifier(const fs::path& pdf, const std::string& args) {
    return run(std::string(PENVORA_BINARY_DIR) + "/apps/penvora-verify '" + pdf.string() + "' " +
               testsupport::trustDefault() + args);
  }
  // Its JSON report, the record opened with the test key.
  static nlohmann::json verify(const fs::path& pdf) {
    auto r = verifier(pdf, "--json --bio-key '" + kBioKey + "'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return nlohmann::json::parse(r.output, nullptr, false);
  }

  static int tempKeyFiles() {
    return std::count_if(fs::directory_iterator(fs::temp_directory_path()), {}, [](const fs::directory_entry& e) {
      return e.path().filename().string().rfind("signcert-", 0) == 0;
    });
  }

  TempDir home;
  ScopedEnv homeEnv{"HOME", home.path()}, configEnv{"XDG_CONFIG_HOME", home / "config"}, tmpEnv{"TMPDIR", home / "tmp"};
  PenvoraSDKParams params;
  ESSParams ess;
};

TEST_F(SignDocumentsTest, FixedPlacementSignsWithTheBiometricAttributes) {
  const int keysBefore = tempKeyFiles();
  auto out = signOne();
  EXPECT_EQ(out, home / "Documents" / "in.pdf");
  EXPECT_EQ(pdftest::pdfsigValidations(out), std::vector<std::string>{"Signature is Valid."});
  EXPECT_EQ(tempKeyFiles(), keysBefore);

  auto report = verify(out);
  ASSERT_EQ(report["signatures"].size(), 1u);
  const auto& sig = report["signatures"][0];
  EXPECT_TRUE(sig["valid"].get<bool>());
  EXPECT_EQ(sig["page"], 1);
  EXPECT_EQ(sig["rect"], nlohmann::json({100.0, 150.0, 250.0, 250.0}));
  EXPECT_EQ(sig["profile"], "B");
  EXPECT_EQ(sig["bioSummary"]["MAX_X"], "1280");
  EXPECT_EQ(sig["bioRecord"], toString(*core::util::base64Decode(ess.pointsB64)));
  const std::string text = pdftest::qdf(out);
  for (const std::string& part : {std::string("/Name (Ana Tester )"), std::string("/Reason (Contract )"),
                                  std::string("/Name /Penvora#20SDK#20") + core::capture::kPlatformName + "#206.0.0",
                                  std::string("/ImageMask true")})
    EXPECT_NE(text.find(part), std::string::npos) << part;

  // The verifier draws the decrypted strokes.
  const auto png = home / "strokes.png";
  auto r = verifier(out, "--bio-key '" + kBioKey + "' --render-bio '" + png.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("X;Y;PRESS;SW;TIME"), std::string::npos);
  EXPECT_EQ(readText(png).substr(1, 3), "PNG");
  if (const char* keep = std::getenv("PENVORA_KEEP_PICTURES")) fs::copy_file(png, fs::path(keep) / "strokes.png");
  // Without the key nothing is decrypted.
  r = verifier(out, "--bio-key '" + kBioCert + "' --json");
  EXPECT_NE(r.output.find("the key does not open the protected record"), std::string::npos) << r.output;
}

// Float placement takes the same path: the engine only tells fields apart.
TEST_F(SignDocumentsTest, ManualPlacementUsesTheBoundsAsGiven) {
  params.widget->widgetType = PenvoraSDKWidgetType::manual;
  ess.bounds = {0, 0, 120.9, 40.2};  // 0, 0 is sent as 1, 0; sizes truncate
  ess.page = 99;                     // past the end: the last page
  const auto sig = verify(signOne())["signatures"][0];
  EXPECT_TRUE(sig["valid"].get<bool>());
  EXPECT_EQ(sig["page"], 2);
  EXPECT_EQ(sig["rect"], nlohmann::json({1.0, 0.0, 121.0, 40.0}));
}

TEST_F(SignDocumentsTest, TwoDocumentsGetTheirOwnDigestAndDistinctNames) {
  fs::create_directories(home / "b");
  writeText(home / "b" / "in.pdf", pdftest::documentPdf({{}, {}}));
  params.fileProperties->documentUris.push_back((home / "b" / "in.pdf").string());
  ess.page = 1;
  auto out = engine::ESS::signDocuments(params, ess);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], home / "Documents" / "in(1).pdf");
  std::vector<std::string> software;
  for (std::size_t i = 0; i < 2; ++i) {
    auto report = verify(out[i]);
    const auto& sig = report["signatures"][0];
    EXPECT_TRUE(sig["valid"].get<bool>());
    software.push_back(toString(*core::util::base64Decode(sig["bioSummary"]["SOFTWARE"].get<std::string>())));
    const std::string digest = *sha512HexOfFile(params.fileProperties->documentUris[i]);
    EXPECT_NE(software.back().find("SHA-2-512 PDF: " + digest), std::string::npos) << software.back();
    EXPECT_NE(sig["bioRecord"].get<std::string>().find(sig["bioSummary"]["SOFTWARE"].get<std::string>()),
              std::string::npos);
  }
  EXPECT_NE(software[0], software[1]);
}

TEST_F(SignDocumentsTest, PrivateStorageIsTheOwnersOnly) {
  // The temporary folder is shared with other accounts.
  params.commonProperties->saveOnPrivateStorage = true;
  const fs::path out = signOne();
  EXPECT_EQ(out.parent_path(), fs::temp_directory_path());
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SignDocumentsTest, FieldModeSignsTheNamedFieldOrTheFirst) {
  params.widget->widgetType = PenvoraSDKWidgetType::field;
  params.widget->widgetFieldFieldname = "Sig2";
  EXPECT_EQ(verify(signOne())["signatures"][0]["field"], "group.Sig2");

  CapturedLog log;
  params.widget->widgetFieldFieldname = "Missing";
  EXPECT_EQ(verify(signOne())["signatures"][0]["field"], "Sig1");
  EXPECT_TRUE(log.contains("Warning: field 'Missing' not found. Using first field."));
}

TEST_F(SignDocumentsTest, AllPagesInvisibleAndPictureWithoutHandwriting) {
  params.widget->signOnAllPages = true;
  params.certificate->handwrittenSignature = false;
  const std::string captured = ess.jpgB64;
  auto out = signOne();

  EXPECT_NE(ess.jpgB64, captured) << "the logo replaces the captured picture";
  auto size = jpegPixelSize(*core::util::base64Decode(ess.jpgB64));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, 600);
  auto sig = verify(out)["signatures"][0];
  EXPECT_TRUE(sig["valid"].get<bool>());
  EXPECT_TRUE(sig["bioSummary"].is_null()) << "no biometric attribute without a handwritten signature";
  EXPECT_EQ(pdftest::occurrences(pdftest::qdf(out), "/Rect [ 100 150 250 250 ]"), 3u);

  params.widget->signOnAllPages = false;
  params.widget->invisibleSignature = true;
  out = signOne();

  EXPECT_NE(pdftest::qdf(out).find("/Rect [ 100 150 100 150 ]"), std::string::npos);  // zero size
  EXPECT_EQ(pdftest::pdfsigValidations(out), std::vector<std::string>{"Signature is Valid."});
}

TEST_F(SignDocumentsTest, CustomTextLinesWithPlaceholders) {
  params.widget->widgetCustomText = {{12, "Signed by ##COMMON_CERT_NAME##"}, {10, "At ##TIMESTAMP##"}};
  // The lines start at the box's top as the user sees it: the 150 x 100
  // box stands 150 high on the page turned a quarter.
  for (const auto& [page, top] : {std::pair{1, 100}, std::pair{2, 150}}) {
    ess.page = page;
    auto out = signOne();

    const std::string text = pdftest::qdf(out);
    fs::remove(out);
    EXPECT_NE(text.find("(Signed by CN=Penvora Default Test Signer,O=Penvora Test PKI,C=ES)"), std::string::npos);
    EXPECT_NE(text.find("1 0 0 1 1 " + std::to_string(top - 12) + " Tm"), std::string::npos) << page;
    EXPECT_NE(text.find("1 0 0 1 1 " + std::to_string(top - 22) + " Tm"), std::string::npos) << "10 lower";
    EXPECT_EQ(text.find("##"), std::string::npos);
  }
}

TEST_F(SignDocumentsTest, MetadataExport) {
  auto meta = engine::ESS::exportSignatureMetadata(params, ess);
  ASSERT_TRUE(meta.imageFile && meta.summary && meta.protectedRecord);
  EXPECT_EQ(meta.imageFile->parent_path(), home / "Documents");
  EXPECT_EQ(meta.imageFile->extension(), ".jpg");
  EXPECT_EQ(readText(*meta.imageFile), toString(*core::util::base64Decode(ess.jpgB64)));
  EXPECT_EQ(*meta.summary, *engine::ESS::recordSummary(ess.pointsB64));
  {
    // No home and no usable temporary folder: incomplete values (the
    // screen reports an error), nothing thrown.
    writeText(home / "not-a-folder", "");
    ScopedEnv noHome{"HOME", ""}, badTemp{"TMPDIR", home / "not-a-folder"};
    CapturedLog log;
    EXPECT_FALSE(engine::ESS::exportSignatureMetadata(params, ess).protectedRecord);
    EXPECT_EQ(log.lines.size(), 1u);
  }
  ess.jpgB64 = "not base64!";
  meta = engine::ESS::exportSignatureMetadata(params, ess);
  EXPECT_FALSE(meta.imageFile || meta.summary || meta.protectedRecord);
}

TEST_F(SignDocumentsTest, FailuresGiveTheEmptyListTheirLineAndNoKeyFile) {
  const int keysBefore = tempKeyFiles();
  EXPECT_TRUE(engine::ESS::signDocuments(PenvoraSDKParams(), ess).empty());
  {
    CapturedLog log;
    params.certificate->signCertP12B64 = "%%% not base64";
    EXPECT_TRUE(engine::ESS::signDocuments(params, ess).empty());
    EXPECT_TRUE(log.lines.empty());
    params.certificate->signCertP12B64.reset();
  }
  {
    CapturedLog log;
    auto p = params;
    p.fileProperties = std::make_shared<PenvoraSDKFileProperties>(*params.fileProperties);
    p.fileProperties->documentUris = {(home / "missing.pdf").string()};
    EXPECT_TRUE(engine::ESS::signDocuments(p, ess).empty());
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().rfind("Sign error: ", 0), 0u) << log.lines.back();
    EXPECT_TRUE(log.contains("Warning: could not open document to inspect pages: The input file does not exist: " +
                             (home / "missing.pdf").string()));
  }
  {
    CapturedLog log;
    ESSParams bad = ess;
    bad.pointsB64 = "";
    EXPECT_TRUE(engine::ESS::signDocuments(params, bad).empty());
    EXPECT_TRUE(log.contains("BIO DATA ERROR"));
  }
  {
    // The LTV step fails (no validation data, no server): the signed file
    // stays and still counts.
    CapturedLog log;
    params.certificate->ltv = true;
    params.tsp->tspURL = "http://127.0.0.1:9/tsa";
    // A file of the user's under the intermediate's name is left alone.
    const fs::path users = home / "Documents" / "in_ltv.pdf";
    fs::create_directories(users.parent_path());
    writeText(users, "the user's");
    auto out = signOne();

    EXPECT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().rfind("LTV update error: ", 0), 0u) << log.lines.back();
    EXPECT_EQ(pdftest::pdfsigValidations(out), std::vector<std::string>{"Signature is Valid."});
    EXPECT_EQ(out.stem(), "in");
    EXPECT_EQ(readText(users), "the user's");
    EXPECT_FALSE(fs::exists(out.parent_path() / "in_ltv(1).pdf"));
  }
  EXPECT_EQ(tempKeyFiles(), keysBefore);
}

TEST(SigningStepsTest, TimestampSettings) {
  core::securepdf::PDFSign s;
  engine::ESS::applyTimestamp(PenvoraSDKTSP(true, "https://tsa.example/x", "user", "pw"), s);
  EXPECT_EQ(s.timestampServer, "https://user:pw@tsa.example/x");
  EXPECT_EQ(s.signatureProfile, core::securepdf::PDFSignSignatureProfiles::pfBaselineT);
  // Credentials that would end the address early go in escaped and come
  // back out whole, leaving nothing of themselves in the address shown.
  core::securepdf::PDFSign odd;
  engine::ESS::applyTimestamp(PenvoraSDKTSP(true, "https://tsa.example/x", "a:b@c", "p/w@%?#:"), odd);
  EXPECT_EQ(odd.timestampServer, "https://a%3Ab%40c:p%2Fw%40%25%3F%23:@tsa.example/x");
  const auto target = core::securepdf::splitCredentials(odd.timestampServer);
  EXPECT_EQ(target.user, "a:b@c");
  EXPECT_EQ(target.password, "p/w@%?#:");
  EXPECT_EQ(target.url, "https://tsa.example/x");
  // Written unescaped on a command line: "?" or "#" ends the address's
  // authority, so nothing is sent as a password, and nothing of it shown.
  for (const std::string typed : {"http://u:pa?ss@127.0.0.1:9/tsa", "http://u:pa#ss@127.0.0.1:9/tsa",
                                  "http://u:p/q?r@127.0.0.1:9/tsa", "u:pass@127.0.0.1:9/tsa"}) {
    EXPECT_EQ(core::securepdf::splitCredentials(typed).password, "") << typed;
    EXPECT_EQ(core::util::withoutUserinfo(typed).find("pa"), std::string::npos) << typed;
  }
  // An "@" in a path or query is no user name.
  EXPECT_EQ(core::securepdf::splitCredentials("https://ocsp.example.com/ca@v2").url, "https://ocsp.example.com/ca@v2");
  EXPECT_EQ(core::securepdf::splitCredentials("http://u:p%3Fw@host/x").password, "p?w");
  core::securepdf::PDFSign t;
  engine::ESS::applyTimestamp(PenvoraSDKTSP(true, "https://tsa.example/x", "", "pw"), t);
  EXPECT_EQ(t.timestampServer, "https://tsa.example/x");
  engine::ESS::applyTimestamp(PenvoraSDKTSP(true, "tsa.example", "user", "pw"), t);
  EXPECT_EQ(t.timestampServer, "tsa.example");
  // A font size at the end of the integers places its line at the end, not past it.
  core::securepdf::PDFSign texts;
  engine::ESS::applyCustomText(100, {{std::numeric_limits<std::int64_t>::min(), "x"}}, texts);
  EXPECT_EQ(texts.widgetProperty("CustomTextY[0]"), std::to_string(std::numeric_limits<std::int64_t>::max()));
  core::securepdf::PDFSign off;
  engine::ESS::applyTimestamp(PenvoraSDKTSP(false, "https://tsa.example/x", "user", "pw"), off);
  EXPECT_EQ(off.timestampServer, "");
  EXPECT_EQ(off.signatureProfile, core::securepdf::PDFSignSignatureProfiles::pfBaselineB);
}

TEST(SigningStepsTest, BackgroundMaskMarksNearWhite) {
  const int w = 9, h = 3;
  Bytes white(static_cast<std::size_t>(w * h * 4), 255);
  const std::string b64 = core::util::base64Encode(*encodeJpeg(white, w, h, 1.0));
  auto mask = engine::ESS::backgroundMask(b64, w, h);
  ASSERT_TRUE(mask);
  EXPECT_EQ(*mask, (Bytes{0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80}));
  Bytes dark = white;
  for (std::size_t i = 0; i < dark.size(); i += 4) dark[i] = dark[i + 1] = dark[i + 2] = 0;
  EXPECT_EQ(*engine::ESS::backgroundMask(core::util::base64Encode(*encodeJpeg(dark, w, h, 1.0)), w, h), Bytes(6, 0));
  EXPECT_FALSE(engine::ESS::backgroundMask(b64, 0, 3));
  EXPECT_FALSE(engine::ESS::backgroundMask("not a jpeg", 9, 3));
  EXPECT_FALSE(engine::ESS::backgroundMask(core::util::base64Encode(std::string("plain text")), 9, 3));
}

}  // namespace
