"""The installer's texts: the string table and the three language resources (LANGXML 1001
English, 1002 Simplified Chinese, 1003 Traditional Chinese). None: the resource has no entry."""

# The product description (8007): two paragraphs joined by an empty line; the string table's
# version adds a third.
DESCRIPTION_EN = (
    "Orva is the video communications service that enterprises use to bring their teams, "
    "partners and customers together in meetings, chat and webinars from any device.\r\n\r\n"
    "Orva Rooms turns a meeting room into a one-touch conference space: start or join a meeting "
    "from the room console, share a laptop screen without cables, and see the day's bookings "
    "on the room display.")
DESCRIPTION_TABLE = DESCRIPTION_EN + (
    "\r\n\r\nBy installing Orva Rooms, I agree to the Terms of Service and Privacy Policy.")
DESCRIPTION_LARKEL = DESCRIPTION_EN.replace("Orva Rooms", "Larkel")
DESCRIPTION_HANS = (
    "Wenlor 是企业用于视频通信的服务，让团队、合作伙伴和客户在任何设备上通过会议、聊天和网络研讨会相聚。\r\n\r\n"
    "Wenlor视频会议室 将会议室变为一键即可开会的空间：在会议室控制器上发起或加入会议，无线共享笔记本屏幕，"
    "并在会议室显示屏上查看当天的预订。")
DESCRIPTION_HANT = (
    "Wenlora 是企業用於視訊通訊的服務，讓團隊、合作夥伴和客戶在任何裝置上透過會議、聊天和網路研討會相聚。\r\n\r\n"
    "Wenlora視頻會議室 將會議室變為一鍵即可開會的空間：在會議室控制器上發起或加入會議，無線分享筆電螢幕，"
    "並在會議室顯示器上查看當天的預約。")

# id: (string table, 1001, 1002, 1003)
TEXTS = {
    100: ("Installer", "Installer", "安装程序", "安裝程式"),
    101: ("Orva Rooms Installer", "Larkel Installer", "Wenlor视频会议室 安装程序", "Wenlora視頻會議室 安裝程式"),
    102: ("Orva Rooms Updater", "Larkel Updater", "Wenlor视频会议室 更新程序", "Wenlora視頻會議室 更新程式"),
    103: ("Orva Rooms Uninstaller", "Larkel Uninstaller", "Wenlor视频会议室 卸载程序", "Wenlora視頻會議室 解除安裝程式"),
    104: ("Cancel", "Cancel", "取消", "取消"),
    105: ("OK", "OK", "确定", "確定"),
    106: ("Initializing...", "Initializing...", "初始化中...", "正在初始化..."),
    107: ("Installing...", "Installing...", "安装中...", "安裝中..."),
    108: ("Orva Rooms is updating, just a few seconds ...", "Larkel is updating, just a few seconds ...",
          "Wenlor视频会议室 正在更新，请稍候...", "Wenlora視頻會議室 正在更新，請稍待片刻..."),
    109: ("Complete", "Complete", "完成", "完成"),
    110: ("Installation Failed, Error: %d.", "Installation Failed, Error: %d.", "安装失败，错误：%d。", "安裝失敗，錯誤：%d。"),
    111: ("Uninstalling...", "Uninstalling...", "卸载中...", "解除安裝中..."),
    112: ("ORVA_ADD_FW_EXCEPTION__", None, None, None),
    113: ("Windows Update is running. Please try again later.", "Windows Update is running. Please try again later.",
          "Windows Update 正在运行，请稍后再试。", "Windows Update 執行中，請稍後再試。"),
    114: ("Other installation process is running. Please try again later. ",
          "Other installation process is running. Please try again later. ",
          "其他安装进程正在运行，请稍后再试。 ", "其他安裝處理序執行中，請稍後再試。 "),
    115: ("Download fail, would you like to try again from web", "Download fail, would you like to try again from web",
          "下载失败，是否在 Web 上重新尝试？", "下載失敗，是否透過網頁再試一次？"),
    116: ("Retry", "Retry", "重试", "重試"),
    117: ("Try from web", "Try from web", "在 Web 上尝试", "透過網頁嘗試"),
    118: ("Retry", "Retry", "重试", "重試"),
    119: ("Get Support", "Get Support", "获取支持", "取得支援"),
    120: ("Orva Rooms Skylent Installer", "Larkel Skylent Installer", "Wenlor视频会议室 Skylent 安装程序",
          "Wenlora視頻會議室 Skylent 安裝程式"),
    121: ("Your disk does not have enough space to continue the Orva Rooms installation. Make more space available "
          "and try again.",
          "Your disk does not have enough space to continue the Larkel installation. Make more space available and "
          "try again.",
          "您的磁盘空间不足，无法继续安装 Wenlor视频会议室。请增加可用空间，然后重试。",
          "您的磁碟空間不足，無法繼續安裝 Wenlora視頻會議室。請清出更多可用空間，然後再試。"),
    122: ("ORVA_ADD_ORVA_SERVICE__", None, None, None),
    8001: ("Install Orva Rooms", "Install Larkel", "安装 Wenlor视频会议室", "安裝 Wenlora視頻會議室"),
    8002: ("Orva Rooms Setup", "Larkel Setup", "Wenlor视频会议室 设置", "Wenlora視頻會議室 設定"),
    8003: ("Cancel", "Cancel", "取消", "取消"),
    8004: ("Continue", "Continue", "继续", "繼續"),
    8005: ("{f 2}{a}Terms of Service{/a}{/f}", "{f 2}{a}Terms of Service{/a}{/f}", "{f 2}{a}服务条款{/a}{/f}",
           "{f 2}{a}服務條款{/a}{/f}"),
    8006: ("{f 2}{a}Privacy Policy{/a}{/f}", "{f 2}{a}Privacy Policy{/a}{/f}", "{f 2}{a}隐私政策{/a}{/f}",
           "{f 2}{a}隱私權政策{/a}{/f}"),
    8007: (DESCRIPTION_TABLE, DESCRIPTION_LARKEL, DESCRIPTION_HANS, DESCRIPTION_HANT),
    8008: ("Enable Windows auto login", "Enable Windows auto login", "启用 Windows 自动登录", "啟用 Windows 自動登入"),
    8009: ("User Name:", "User Name:", "用户名：", "使用者名稱："),
    8010: ("Password:", "Password:", "密码：", "密碼："),
    8011: ("Disable automatic screen lock after inactivity", "Disable automatic screen lock after inactivity",
           "禁止闲置状态下自动锁定屏幕", "閒置一段時間後不自動鎖定畫面"),
    8012: ("Disable password login after PC wakes up from sleep", "Disable password login after PC wakes up from sleep",
           "PC 睡眠唤醒无需输入密码", "自睡眠裝態喚醒電腦後無需密碼登入"),
    8013: ("Disable Cortana *", "Disable Cortana *", "禁用 Cortana *", "停用 Cortana *"),
    8014: ("Disable push notifications *", "Disable push notifications *", "禁用推送通知 *", "停用推播通知 *"),
    8015: ("Disable Windows auto update *", "Disable Windows auto update *", "禁用 Windows 自动更新 *",
           "停用 Windows 自動更新 *"),
    8016: ("Enable high performance power plan", "Enable high performance power plan", "启用高性能电源计划",
           "啟用高效能電源計劃"),
    8017: ("Do not hibernate on battery", "Do not hibernate on battery", "禁止电池休眠", "電池不進入休眠狀態"),
    8018: ("Never put the computer to sleep", "Never put the computer to sleep", "从不让计算机进入睡眠状态",
           "永不讓電腦睡眠"),
    8019: ("Never turn off display", "Never turn off display", "从不关闭显示屏", "永不關閉顯示器"),
    8020: ("Apply and Continue", "Apply and Continue", "应用并继续", "套用並繼續"),
    8021: ("Incorrect password", "Incorrect password", "密码错误", "密碼錯誤"),
    8022: ("* You will need to restart in order for changes to take place",
           "* You will need to restart in order for changes to take place", "* 以上更改需重启才能生效",
           "* 您必須重新啟動，才能讓變更內容生效"),
}

LANGUAGES = {1001: 1, 1002: 2, 1003: 3}  # resource id: column of TEXTS


def escape(text):
    """An attribute value: markup characters and line breaks as references."""
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")
            .replace("\r", "&#13;").replace("\n", "&#10;"))


def langxml(resource_id):
    """The UTF-8 bytes of a language resource."""
    column = LANGUAGES[resource_id]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<language>", "  <ResText>", "    <Strings>"]
    for sid, row in TEXTS.items():
        if row[column] is not None:
            lines.append('      <ID%d text="%s"/>' % (sid, escape(row[column])))
    lines += ["    </Strings>", "    <Menu/>", "  </ResText>", "</language>", ""]
    return "\n".join(lines).encode("utf-8")


def string_table():
    """RT_STRING blocks: {block id: bytes}, sixteen counted UTF-16LE texts each."""
    blocks = {}
    for sid, row in TEXTS.items():
        blocks.setdefault(sid // 16 + 1, [""] * 16)[sid % 16] = row[0]
    out = {}
    for block, texts in blocks.items():
        data = b""
        for t in texts:
            units = t.encode("utf-16-le")
            data += (len(units) // 2).to_bytes(2, "little") + units
        out[block] = data
    return out
