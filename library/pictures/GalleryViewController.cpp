#include "library/pictures/GalleryViewController.h"

#include <algorithm>
#include <cmath>

#include "library/pictures/facebook_photo_post.h"
#include "library/pictures/picture_codec.h"
#include "library/pictures/twitter_photo_upload.h"
#include "platform/foundation/documents.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/social/facebook_credentials.h"
#include "platform/social/mail_composer.h"
#include "platform/ui/controls/alert.h"
#include "platform/ui/core/application.h"

namespace {

// Service chooser indexes (the cancel button follows the choices).
constexpr int kFacebookIndex = 0;
constexpr int kMailIndex = 1;
constexpr int kTwitterIndex = 2;
// Three choices and Cancel: the third button is Twitter only then.
constexpr int kButtonsWithTwitter = 4;

constexpr const char* kSessionExpiredLine = "Facebook Auth Exception - Your session has expired.";

// The PNG data a share sends (on a worker): the whole picture, read from its file, or the
// picture shown when the file cannot be read any more.
std::string sharedPNG(const std::filesystem::path& file, const ui::Image::Ptr& shown) {
    if (!file.empty()) {
        std::string error;
        std::string png = pictures::wholePicturePNG(file, &error);
        if (!png.empty()) return png;
        foundation::log("Couldn't read the whole picture %s (%s); sharing the picture shown",
                        foundation::documents::displayName(file.filename().string()).c_str(),
                        error.c_str());
    }
    return shown ? pictures::pngRepresentation(*shown) : std::string();
}

// Credential store work, one piece after the other, for every viewer of the process. The
// store may wait for the keyring (even for the person to unlock it): the queue is not the
// viewer's, so that closing a viewer right after a login never waits for the keyring on the
// main thread, and a later viewer's writes still come after an earlier one's.
dispatch::Queue& credentialQueue() {
    static auto* queue = new std::shared_ptr<dispatch::Queue>(
        dispatch::Queue::serial("pictures.credentials"));  // lives for the whole process
    return **queue;
}

}  // namespace

GalleryViewController::GalleryViewController(std::string layoutName)
    : ui::ViewController(std::move(layoutName)) {
    bindOutlet("imageView", imageView_);
    bindOutlet("send", send_);
    bindOutlet("back", back_);
    bindOutlet("info", info_);
    bindAction("send:", [this](ui::View&) { sendAction(); });
    bindAction("back:", [this](ui::View&) { backAction(); });
    bindAction("infoButAction:", [this](ui::View&) { infoButAction(); });
}

GalleryViewController::~GalleryViewController() {
    cancelScreenPicture();
}

std::shared_ptr<GalleryViewController> GalleryViewController::create() {
    return std::make_shared<GalleryViewController>(pictures::layoutName("GalleryViewController"));
}

std::shared_ptr<GalleryViewController> GalleryViewController::self() {
    return std::static_pointer_cast<GalleryViewController>(shared_from_this());
}

void GalleryViewController::setImage(ui::Image::Ptr image) {
    image_ = std::move(image);
    if (imageView_) imageView_->setImage(image_);
}

// --- The screen -------------------------------------------------------------------------------

void GalleryViewController::viewDidLoad() {
    if (imageView_) {
        imageView_->setContentMode(ui::ContentMode::AspectFit);
        imageView_->setImage(image_);
    }
    permissions_ = {"offline_access", "video_upload"};
    // The picture takes the whole screen. The status bar stays hidden after the viewer closes.
    ui::Application::shared().setStatusBarHidden(true);
    loadScreenPicture();
}

void GalleryViewController::loadScreenPicture() {
    pictureLoaded_ = false;
    if (assetURL_.empty()) {
        pictureLoaded_ = true;
        return;
    }
    // The picture as large as the screen shows it (the viewer is landscape only): decoded and
    // scaled once, on a worker; drawing it then scales nothing. Sharing reads the whole picture
    // from the file when it is asked for.
    const ui::Screen& screen = ui::Application::shared().screen();
    const ui::Rect bounds = screen.bounds();
    const int boxWidth =
        static_cast<int>(std::ceil(std::max(bounds.width(), bounds.height()) * screen.scale()));
    const int boxHeight =
        static_cast<int>(std::ceil(std::min(bounds.width(), bounds.height()) * screen.scale()));
    if (pictureCancelled_) *pictureCancelled_ = true;
    pictureCancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<GalleryViewController> weakSelf = self();
    const std::filesystem::path path = assetURL_;
    dispatch::Queue::global().async(
        [weakSelf, path, boxWidth, boxHeight, cancelled = pictureCancelled_] {
            std::string error;
            ui::Image::Ptr fitted =
                pictures::decodeFittedPicture(path, boxWidth, boxHeight, cancelled.get(), &error);
            if (*cancelled) return;
            dispatch::Queue::main().async([weakSelf, path, fitted, error, cancelled] {
                auto self = weakSelf.lock();
                if (!self || *cancelled) return;
                if (fitted) {
                    self->setImage(fitted);
                } else {
                    foundation::log(
                        "Couldn't load the picture %s (%s); showing the reduced one",
                        foundation::documents::displayName(path.filename().string()).c_str(),
                        error.c_str());
                }
                self->pictureLoaded_ = true;
            });
        });
}

void GalleryViewController::cancelScreenPicture() {
    if (pictureCancelled_) *pictureCancelled_ = true;
}

void GalleryViewController::viewDidAppear(bool) {
    wasShown_ = true;
    // Phones: the view covers the whole screen in the shape it has now.
    const ui::Screen& screen = ui::Application::shared().screen();
    if (screen.idiom() == ui::Idiom::Pad) return;
    const ui::Rect bounds = screen.bounds();
    const double shortSide = std::min(bounds.width(), bounds.height());
    const double longSide = std::max(bounds.width(), bounds.height());
    const ui::Rect current = view()->frame();
    if (current.width() < current.height()) {
        view()->setFrame({0, 0, shortSide, longSide});
    } else {
        view()->setFrame({0, 0, longSide, shortSide});
    }
}

void GalleryViewController::viewDidDisappear(bool) {
    // Closed (rather than covered by the information screen), whoever closed it.
    if (!presentingViewController()) {
        closing_ = true;
        cancelScreenPicture();
        detachFromFacebook();
    }
}

bool GalleryViewController::keyPressed(const ui::KeyEvent& event) {
    if (event.key == ui::Key::Escape && !event.ctrl && !event.alt) {
        if (!event.repeat && !isInTransition()) backAction();
        return true;
    }
    return false;
}

// --- Actions ----------------------------------------------------------------------------------

void GalleryViewController::sendAction() {
    if (chooser()) return;
    std::vector<std::string> choices = {kFacebookChoice, kMailChoice};
    if (!social::AccountStore().accounts(social::AccountType::Twitter).empty())
        choices.push_back(kTwitterChoice);
    auto sheet = ui::ActionSheet::create(foundation::localized(kServiceChooserTitle), self(),
                                         foundation::localized(kCancelTitle), "", choices);
    sheet->setTag(kServiceChooserTag);
    showChooser(sheet);
}

void GalleryViewController::showChooser(const ui::ActionSheet::Ptr& sheet) {
    if (sheet->showInView(view())) chooser_ = sheet;
}

void GalleryViewController::backAction() {
    ui::ViewController::Ptr presenter = presentingViewController();
    if (!presenter || isInTransition() || presentedViewController()) return;
    closing_ = true;
    cancelScreenPicture();
    detachFromFacebook();
    presenter->dismissViewController(true);
}

void GalleryViewController::infoButAction() {
    if (!services_.makeInfoScreen || presentedViewController() || isInTransition()) return;
    ui::ViewController::Ptr info = services_.makeInfoScreen(shared_from_this());
    if (!info) return;
    info->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    presentViewController(info, true);
}

void GalleryViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (sheet.tag() == kAccountChooserTag) {
        if (index == sheet.cancelButtonIndex()) return;
        accountIndex_ = index;
        postImageOnTwitter(imageView_ ? imageView_->image() : image_);
        return;
    }
    switch (index) {
        case kFacebookIndex:
            shareViaFacebook();
            break;
        case kMailIndex:
            shareViaEmail();
            break;
        case kTwitterIndex:
            if (sheet.numberOfButtons() >= kButtonsWithTwitter) shareViaTwitter();
            break;
        default:
            break;
    }
}

// --- Facebook ---------------------------------------------------------------------------------

void GalleryViewController::shareViaFacebook() {
    login();
}

void GalleryViewController::login() {
    const std::shared_ptr<social::FacebookClient>& facebook = services_.facebook;
    if (!facebook) {
        foundation::log("Facebook is not available");
        return;
    }
    if (facebook->isSessionValid()) {
        sendAssetViaFAcebook();
        return;
    }
    facebook->setSessionDelegate(std::weak_ptr<social::FacebookSessionDelegate>(self()));
    facebookDelegate_ = true;
    facebook->authorize(permissions_);
}

void GalleryViewController::sendAssetViaFAcebook() {
    apiGraphUserPhotoPost(image_);
}

void GalleryViewController::apiGraphUserPhotoPost(const ui::Image::Ptr& picture) {
    std::shared_ptr<social::FacebookClient> facebook = services_.facebook;
    if (!facebook || !picture) return;
    // Encoding a camera's picture takes a while: a worker does it, the request starts on the
    // main thread, where the client lives.
    dispatch::Queue::global().async([facebook, picture, file = assetURL_] {
        std::string png = sharedPNG(file, picture);
        dispatch::Queue::main().async([facebook, png = std::move(png)]() mutable {
            if (png.empty()) return;
            pictures::FacebookPhotoPost::start(*facebook, std::move(png));
        });
    });
}

void GalleryViewController::storeAuthData(const std::string& accessToken, social::Date expiresAt) {
    // The credential store may wait for the keyring (even for the person to unlock it).
    credentialQueue().async([accessToken, expiresAt] {
        if (!social::storeFacebookCredentials(accessToken, expiresAt))
            foundation::log("Couldn't save the Facebook login in the credential store");
    });
}

void GalleryViewController::didLogin() {
    const std::shared_ptr<social::FacebookClient>& facebook = services_.facebook;
    if (!facebook) return;
    storeAuthData(facebook->accessToken(),
                  facebook->expirationDate().value_or(social::distantFuture()));
    sendAssetViaFAcebook();
}

void GalleryViewController::didNotLogin(bool) {}

void GalleryViewController::didExtendToken(const std::string& accessToken, social::Date expiresAt) {
    foundation::log("token extended");
    storeAuthData(accessToken, expiresAt);
}

void GalleryViewController::didLogout() {
    credentialQueue().async([] {
        if (!social::removeFacebookCredentials())
            foundation::log("Couldn't remove the Facebook login from the credential store");
    });
}

void GalleryViewController::sessionInvalidated() {
    foundation::log("%s", kSessionExpiredLine);
    didLogout();
}

void GalleryViewController::detachFromFacebook() {
    if (!facebookDelegate_) return;
    facebookDelegate_ = false;
    if (services_.facebook) services_.facebook->setSessionDelegate({});
}

// --- Twitter ----------------------------------------------------------------------------------

void GalleryViewController::shareViaTwitter() {
    std::weak_ptr<GalleryViewController> weakSelf = self();
    social::AccountStore().requestAccessToAccounts(
        social::AccountType::Twitter,
        [weakSelf](bool granted, const std::optional<foundation::Error>& error) {
            if (!granted) {
                foundation::log("The Twitter accounts cannot be used: %s",
                                error ? error->localizedDescription.c_str() : "access refused");
                return;
            }
            auto self = weakSelf.lock();
            // A chooser over a viewer that is no longer shown would choose for nothing.
            if (!self || self->isClosed()) return;
            self->accountsArray_ = social::AccountStore().accounts(social::AccountType::Twitter);
            std::vector<std::string> names;
            for (size_t i = 0; i < self->accountsArray_.size() && i < kMaxAccountsOffered; ++i)
                names.push_back(self->accountsArray_[i].username);
            auto sheet = ui::ActionSheet::create("", self, kCancelTitle, "", names);
            sheet->setTag(kAccountChooserTag);
            self->showChooser(sheet);
        });
}

void GalleryViewController::postImageOnTwitter(const ui::Image::Ptr& picture) {
    if (!picture) return;
    // The accounts are read again: one may have been removed since the chooser was shown.
    social::AccountStore store;
    const std::vector<social::Account> accounts = store.accounts(social::AccountType::Twitter);
    const size_t index = static_cast<size_t>(accountIndex_);
    const bool stillThere = accountIndex_ >= 0 && index < accounts.size() &&
                            (index >= accountsArray_.size() ||
                             accounts[index].tokenId == accountsArray_[index].tokenId);
    if (!stillThere) {
        // The index now names another account or none: nothing is sent.
        const std::string name = accountIndex_ >= 0 && index < accountsArray_.size()
                                     ? accountsArray_[index].username
                                     : std::string();
        ui::Alert::create(
            kUploadFailedTitle,
            foundation::format("The Twitter account %s is no longer set up.", name.c_str()), {},
            kOkButton)
            ->show();
        return;
    }
    const social::Account account = accounts[index];
    dispatch::Queue::global().async([account, store, picture, file = assetURL_] {
        std::string png = sharedPNG(file, picture);
        if (png.empty()) return;
        pictures::uploadPhotoToTwitter(account, store, std::move(png));
    });
}

// --- Mail -------------------------------------------------------------------------------------

void GalleryViewController::shareViaEmail() {
    postViaMailItem(imageView_ ? imageView_->image() : image_);
}

void GalleryViewController::postViaMailItem(const ui::Image::Ptr& picture) {
    if (!picture) return;
    // Whether the desktop has a mail client is asked of xdg-mime, and a camera's picture takes
    // a while to encode: both on a worker.
    dispatch::Queue::global().async([picture, file = assetURL_] {
        if (!social::MailComposer::canSendMail()) return;
        std::string png = sharedPNG(file, picture);
        if (png.empty()) return;
        dispatch::Queue::main().async([png = std::move(png)] {
            social::MailComposer composer;
            composer.setSubject("");
            composer.addAttachmentData(std::vector<uint8_t>(png.begin(), png.end()),
                                       kMailAttachmentType, kMailAttachmentName);
            // The mail client has its own window; whatever the person does there, nothing
            // is left to close here. A hand-off that failed is said on the console.
            composer.present(
                [](social::MailComposer::Result result, std::optional<foundation::Error> error) {
                    if (result != social::MailComposer::Result::Failed) return;
                    foundation::log("Couldn't hand the picture to the mail client: %s",
                                    error ? error->localizedDescription.c_str() : "unknown error");
                });
        });
    });
}
