// HEIF and HEIC (and AVIF, where libheif has a decoder for it) through libheif.
#include <libheif/heif.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/image/image_decoders_p.h"
#include "platform/image/srgb_conversion.h"

namespace platform::imagedecoders {
namespace {

struct ContextDeleter {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
using ContextPtr = std::unique_ptr<heif_context, ContextDeleter>;
using HandlePtr = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImagePtr = std::unique_ptr<heif_image, ImageDeleter>;

// libheif's error as this system's code: its data damaged or ending early,
// a kind it does not decode, no memory. (Its own numbers are no errno.)
int codeOf(const heif_error& e) {
  switch (e.code) {
    case heif_error_Input_does_not_exist: return ENOENT;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature: return ENOTSUP;
    case heif_error_Memory_allocation_error: return ENOMEM;
    case heif_error_Invalid_input:
      return e.subcode == heif_suberror_End_of_data ||
                     QByteArray(e.message ? e.message : "").contains("end of file")
                 ? ENODATA
                 : EILSEQ;
    default: return EILSEQ;
  }
}

bool failed(const heif_error& e, const char* call, const QString& path, Error* error) {
  if (e.code == heif_error_Ok) return false;
  setError(error, QStringLiteral("libheif"), codeOf(e),
           QStringLiteral("%1: %2 (%3)").arg(QLatin1String(call), QString::fromUtf8(e.message), path));
  return true;
}

// Opens the file and its primary image.
HandlePtr openPrimary(const QString& path, ContextPtr* context, Error* error) {
  context->reset(heif_context_alloc());
  if (!*context) {
    setError(error, QStringLiteral("libheif"), -1, QStringLiteral("heif_context_alloc failed"));
    return nullptr;
  }
  if (failed(heif_context_read_from_file(context->get(), QFile::encodeName(path).constData(), nullptr),
             "heif_context_read_from_file", path, error))
    return nullptr;
  heif_image_handle* handle = nullptr;
  if (failed(heif_context_get_primary_image_handle(context->get(), &handle),
             "heif_context_get_primary_image_handle", path, error))
    return nullptr;
  return HandlePtr(handle);
}

}  // namespace

bool looksLikeHeif(const QByteArray& head) {
  if (head.size() < 12 || std::memcmp(head.constData() + 4, "ftyp", 4) != 0) return false;
  const heif_filetype_result r =
      heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
  return r == heif_filetype_yes_supported || r == heif_filetype_yes_unsupported;
}

bool readHeifHeader(const QString& path, ImageProperties* properties, Error* error) {
  ContextPtr context;
  const HandlePtr handle = openPrimary(path, &context, error);
  if (!handle) return false;
  properties->format = QStringLiteral("heif");
  // The handle's size is the displayed one: rotation and mirroring applied.
  properties->pixelSize =
      QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
  if (properties->pixelSize.isEmpty()) properties->pixelSize = QSize();
  properties->orientation = 1;
  return true;
}

qint64 heifDecodeMemory(const QString& path, int maxPixelSize, Error* error) {
  ContextPtr context;
  const HandlePtr handle = openPrimary(path, &context, error);
  if (!handle) return -1;
  const qint64 pixels = qint64(heif_image_handle_get_width(handle.get())) * heif_image_handle_get_height(handle.get());
  const QSize target = fitWithin(
      QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())), maxPixelSize);
  // libheif's decoded planes (at most three full ones, two bytes a sample
  // for deep colour) beside the interleaved picture it converts them to;
  // then that picture beside ours, then ours beside its sRGB copy and the
  // scaled one.
  const qint64 planes = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8 ? 6 : 3;
  return pixels * std::max<qint64>(planes + 4, 4 + 4) + qint64(target.width()) * target.height() * 4 * 2;
}

QImage decodeHeif(const QString& path, int maxPixelSize, Error* error) {
  ContextPtr context;
  const HandlePtr handle = openPrimary(path, &context, error);
  if (!handle) return {};
  const qint64 w = heif_image_handle_get_width(handle.get());
  const qint64 h = heif_image_handle_get_height(handle.get());
  if (w <= 0 || h <= 0 || w * h > kMaxPixels) {
    setError(error, QStringLiteral("libheif"), -1,
             QStringLiteral("unsupported picture size %1x%2 (%3)").arg(w).arg(h).arg(path));
    return {};
  }
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
  heif_image* decoded = nullptr;
  // Strictly: data the decoder finds invalid is an error, not a picture
  // with warnings made up of what it could guess.
  const std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
      heif_decoding_options_alloc(), heif_decoding_options_free);
  if (options) options->strict_decoding = 1;
  if (failed(heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                               options.get()),
             "heif_decode_image", path, error))
    return {};
  HeifImagePtr image(decoded);
  heif_error warning{};
  if (heif_image_get_decoding_warnings(image.get(), 0, &warning, 1) > 0) {
    setError(error, QStringLiteral("libheif"), EILSEQ,
             QStringLiteral("heif_decode_image: %1 (%2)").arg(QString::fromUtf8(warning.message), path));
    return {};
  }
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!plane || width <= 0 || height <= 0) {
    setError(error, QStringLiteral("libheif"), -1, QStringLiteral("no picture data (%1)").arg(path));
    return {};
  }
  QImage result(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (result.isNull()) {
    setError(error, QStringLiteral("libheif"), ENOMEM, QStringLiteral("out of memory (%1)").arg(path));
    return {};
  }
  const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
  for (int y = 0; y < height; ++y)
    std::memcpy(result.scanLine(y), plane + size_t(y) * size_t(stride), rowBytes);
  image.reset();  // before the sRGB copy is made (heifDecodeMemory)
  // Colour other than sRGB (Display P3, BT.2020 and the like), stated by an
  // embedded ICC profile or by primaries and a transfer curve (nclx), is
  // turned into sRGB. The ICC profile wins when a file has both.
  QByteArray profile;
  const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle.get());
  if (profileType == heif_color_profile_type_prof || profileType == heif_color_profile_type_rICC) {
    profile.resize(qsizetype(heif_image_handle_get_raw_color_profile_size(handle.get())));
    if (profile.isEmpty() ||
        heif_image_handle_get_raw_color_profile(handle.get(), profile.data()).code != heif_error_Ok)
      profile.clear();
  } else if (profileType == heif_color_profile_type_nclx) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle.get(), &nclx).code == heif_error_Ok && nclx) {
      profile = iccProfileForStatedColour(
          {int(nclx->color_primaries), int(nclx->transfer_characteristics), nclx->color_primary_red_x,
           nclx->color_primary_red_y, nclx->color_primary_green_x, nclx->color_primary_green_y,
           nclx->color_primary_blue_x, nclx->color_primary_blue_y, nclx->color_primary_white_x,
           nclx->color_primary_white_y});
    }
    heif_nclx_color_profile_free(nclx);
  }
  return scaledToFit(convertedToSrgb(std::move(result), profile), maxPixelSize);
}

}  // namespace platform::imagedecoders
