// GalleryViewController: the picture viewer. Shows one picture of the grid in landscape,
// fitted to the screen, and shares it: the send button opens a chooser of services
// ("Facebook", "Mail", and "Twitter" when the person has a Twitter account); the back button
// closes the viewer and the info button opens the information screen.
//
// The grid hands over the reduced picture it made the thumbnail from and the file's path. The
// viewer shows the reduced picture at once and loads one as large as the screen shows it from
// the file on a worker (decoded and scaled there once; closing the viewer stops it). A file that
// can no longer be read leaves the reduced picture (with a line on the console). Sharing sends
// the whole picture, read from the file when a service is chosen (the picture shown when the
// file is gone).
//
// Sharing:
// - Facebook: with a valid session the picture is posted at once (FacebookPhotoPost);
//   otherwise the viewer becomes the Facebook client's session delegate and the login opens
//   in the browser. The login's events save or remove the login in the credential store
//   ("FBAccessTokenKey", "FBExpirationDateKey"), and a successful login is followed by the
//   post without a second tap. The viewer gives up the session delegate's role when it
//   closes, so no event reaches a closed viewer.
// - Twitter: the person's accounts are read (access asked for first), an account chooser
//   offers the first eight, and the chosen one uploads the picture (uploadPhotoToTwitter)
//   after a fresh read of the accounts: when the chosen account is gone by then nothing is
//   sent and an alert says so.
// - Mail: when the desktop has a mail client, the picture is handed to it as the attachment
//   "photo.png" of a new message (social::MailComposer).
// Posts and uploads refer to no screen: they finish and show their alerts after the viewer
// closed. A Twitter chooser whose account list arrives after the viewer closed is not shown.
//
// Keys: Escape closes the viewer. View names: "imageView", "send", "back", "info".
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "library/pictures/picture_screens.h"
#include "platform/foundation/dispatch.h"
#include "platform/social/account_store.h"
#include "platform/social/facebook_client.h"
#include "platform/ui/controls/action_sheet.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/core/drawing.h"
#include "platform/ui/core/view_controller.h"

class GalleryViewController : public ui::ViewController,
                              public ui::ActionSheetDelegate,
                              public social::FacebookSessionDelegate {
  public:
    // The chooser sheets, told apart by their tags.
    static constexpr int kServiceChooserTag = 0;
    static constexpr int kAccountChooserTag = 200;
    // The account chooser offers at most this many accounts.
    static constexpr size_t kMaxAccountsOffered = 8;

    static constexpr const char* kServiceChooserTitle = "Choose a service:";
    static constexpr const char* kCancelTitle = "Cancel";
    static constexpr const char* kFacebookChoice = "Facebook";
    static constexpr const char* kMailChoice = "Mail";
    static constexpr const char* kTwitterChoice = "Twitter";
    static constexpr const char* kUploadFailedTitle = "Upload failed";
    static constexpr const char* kOkButton = "Ok";
    static constexpr const char* kMailAttachmentName = "photo.png";
    static constexpr const char* kMailAttachmentType = "image/png";

    explicit GalleryViewController(std::string layoutName);
    ~GalleryViewController() override;
    // With the layout of the device class ("GalleryViewController", "_5", "-ipad").
    static std::shared_ptr<GalleryViewController> create();

    std::string className() const override { return "GalleryViewController"; }

    // --- Set by the grid before presentation ---------------------------------------------------
    const ui::Image::Ptr& image() const { return image_; }
    void setImage(ui::Image::Ptr image);
    const std::filesystem::path& assetURL() const { return assetURL_; }
    void setAssetURL(std::filesystem::path url) { assetURL_ = std::move(url); }
    void setServices(pictures::PictureScreenServices services) { services_ = std::move(services); }

    // --- Outlets and fields ------------------------------------------------------------------
    const ui::ImageView::Ptr& imageView() const { return imageView_; }
    const ui::Button::Ptr& send() const { return send_; }
    const ui::Button::Ptr& back() const { return back_; }
    const ui::Button::Ptr& info() const { return info_; }
    // The permissions a Facebook login asks for: "offline_access", "video_upload".
    const std::vector<std::string>& permissions() const { return permissions_; }
    // The Twitter accounts as last read for the account chooser, and the index chosen.
    const std::vector<social::Account>& accountsArray() const { return accountsArray_; }
    int accountIndex() const { return accountIndex_; }
    // Whether loading the picture for the screen has ended (successfully or not).
    bool isPictureLoaded() const { return pictureLoaded_; }
    // The chooser sheet shown last (while it is shown).
    ui::ActionSheet::Ptr chooser() const { return chooser_.lock(); }

    // --- The screen -----------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() const override {
        return ui::kOrientationMaskLandscape;
    }
    bool keyPressed(const ui::KeyEvent& event) override;

    // --- Actions -----------------------------------------------------------------------------
    // send: the service chooser.
    void sendAction();
    // back: the presenting screen dismisses the viewer.
    void backAction();
    void infoButAction();
    // Both choosers: tag 200 is the account chooser, any other the service chooser.
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

    // --- Facebook ----------------------------------------------------------------------------
    void shareViaFacebook();
    void login();
    void sendAssetViaFAcebook();
    void apiGraphUserPhotoPost(const ui::Image::Ptr& picture);
    // Saves the login in the credential store (off the main thread).
    void storeAuthData(const std::string& accessToken, social::Date expiresAt);
    void didLogin() override;
    void didNotLogin(bool cancelled) override;
    void didExtendToken(const std::string& accessToken, social::Date expiresAt) override;
    void didLogout() override;
    void sessionInvalidated() override;

    // --- Twitter -----------------------------------------------------------------------------
    void shareViaTwitter();
    void postImageOnTwitter(const ui::Image::Ptr& picture);

    // --- Mail ----------------------------------------------------------------------------------
    void shareViaEmail();
    void postViaMailItem(const ui::Image::Ptr& picture);

  private:
    std::shared_ptr<GalleryViewController> self();
    void loadScreenPicture();
    // Stops loading the picture for the screen (the viewer closes).
    void cancelScreenPicture();
    void showChooser(const ui::ActionSheet::Ptr& sheet);
    // Whether the viewer is closing or has been closed.
    bool isClosed() const { return closing_ || (wasShown_ && !window()); }
    // Stops being the Facebook client's session delegate.
    void detachFromFacebook();

    ui::ImageView::Ptr imageView_;
    ui::Button::Ptr send_;
    ui::Button::Ptr back_;
    ui::Button::Ptr info_;
    std::vector<std::string> permissions_;
    std::vector<social::Account> accountsArray_;
    int accountIndex_ = -1;
    ui::Image::Ptr image_;
    std::filesystem::path assetURL_;
    pictures::PictureScreenServices services_;

    bool pictureLoaded_ = false;
    std::shared_ptr<std::atomic<bool>> pictureCancelled_;
    bool wasShown_ = false;
    bool closing_ = false;
    bool facebookDelegate_ = false;
    std::weak_ptr<ui::ActionSheet> chooser_;
};
