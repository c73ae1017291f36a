// The run's status lines, formats for printf. The texts are GBK bytes (code page 936, the
// code page of the build machines' consoles) and go out unchanged; the comment beside
// each line is the same text, readable. Each format ends in "\r\n" itself: natively those
// are the bytes written; the Windows CRT's text-mode stdout turns the "\n" into "\r\n"
// as well, so there the bytes are "\r\r\n" (one line break on a console). The stream's
// mode is not changed: no code page switch, no locale, no _setmode.
#pragma once

namespace status_line {

// "%d - 收集文件失败 -%s\r\n": collecting files failed; %s is the staging copy's reason
constexpr char kCollectFailed[] = "%d - \xca\xd5\xbc\xaf\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc -%s\r\n";
// "%d - 压缩文件失败\r\n": compressing files failed
constexpr char kZipFailed[] = "%d - \xd1\xb9\xcb\xf5\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc\r\n";
// "%d - 嵌入压缩文件失败\r\n": embedding the archive into the stub failed
constexpr char kEmbedFailed[] =
    "%d - \xc7\xb6\xc8\xeb\xd1\xb9\xcb\xf5\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc\r\n";
// "%d - 写入版本号失败\r\n": writing the version failed
constexpr char kStampFailed[] = "%d - \xd0\xb4\xc8\xeb\xb0\xe6\xb1\xbe\xba\xc5\xca\xa7\xb0\xdc\r\n";
// "%d - 创建输出目录失败\r\n": creating the output folder failed; %d is the system error code
constexpr char kOutputFolderFailed[] =
    "%d - \xb4\xb4\xbd\xa8\xca\xe4\xb3\xf6\xc4\xbf\xc2\xbc\xca\xa7\xb0\xdc\r\n";
// "%d - 拷贝Mirekast.exe安装文件失败\r\n": copying the Mirekast.exe setup file failed
constexpr char kCopyStubFailed[] =
    "%d - \xbf\xbd\xb1\xb4Mirekast.exe\xb0\xb2\xd7\xb0\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc\r\n";
// "0 - 打包成功\r\n": packing succeeded
constexpr char kSucceeded[] = "0 - \xb4\xf2\xb0\xfc\xb3\xc9\xb9\xa6\r\n";

}  // namespace status_line
