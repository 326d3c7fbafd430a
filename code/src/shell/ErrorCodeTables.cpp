/*
 * Error-code tables.
 */
#include "shell/ErrorCodeTables.h"

// Two maps from an E-code text such as "E001" to three strings: index 0 holds the Chinese rows and
// index 1 the English rows, the same numbering as languageId, where 0 installs the Chinese
// catalogue. Both are empty until buildErrorCodeTable runs, and errorCodeText returns an empty
// string for every code before then.
QMap<QString, QStringList> errorCodeTables[2];

namespace
{

// One row of the E-code list as plain C strings, so both tables are constant arrays and Qt strings
// are made only when fill runs; fill puts item at index 0 of the list, fault at 1 and measures at
// 2.
struct ErrorCodeRow {
    // The map key, "E" plus three digits; DialogShowMsg::firstCodeRow reads the two digits after
    // "E0" of such a code.
    const char *code;
    // The short name of the fault, the only field errorCodeText returns.
    const char *item;
    // What is seen when the fault occurs; may be empty, as for E035 in the English rows.
    const char *fault;
    // What to do about it; may be empty in the same way.
    const char *measures;
};

// English rows, E001 to E036 in order, 36 in all. Some strings hold non-ASCII characters (±, ’, ‘,
// ℃) and fill reads them as UTF-8, so the source must stay UTF-8 encoded. Several texts end in a
// space; they reach the lists unchanged.
static const ErrorCodeRow kEnglishRows[] = {
    { "E001", "The antenna does not support dual-frequency",
      "Only received satellites of single-frequency like L1, B1 etc.",
      "Replace with the antenna which supports dual-frequency, eliminate the electromagnetic "
      "interference around the antenna. " },
    { "E002", "No feed to antenna",
      "No power feed to antenna detected and no satellites CNR showed. ",
      "Check if the antenna interface of the board is 5v±0.1V, if lower than 4.9V, trouble shoot "
      "the circuit of the receiver and EVK board; Check the antenna connection status; Replace the "
      "antenna;" },
    { "E003", "GLONASS bias not corrected ",
      "After the access to the base station correction data, it shows floating point solution.",
      "Configure the base station to output RTCM1033 or RTCM1230" },
    { "E004", "Operating frequency does not match",
      "The number of satellites in the base station and rover station is normal, but reduced by "
      "more than 5 after receiving the RTCM correction data.",
      "Configure the working frequency of the base station and the rover station." },
    { "E005", "No base station position",
      "No base station coordinates. Debugging information output prompt: ‘no base station "
      "position. ",
      "Set the base station coordinates. If no position measured, then send ‘Fix auto’ command "
      "under open sky with good view to automatically get the base position." },
    { "E006", "The antenna of base station is blocked",
      "After getting access to the RTCM correction data, the number of satellites is less than "
      "15. ",
      "Check the environment around the base station antenna and move the antenna to open sky or "
      "remove the blockage items." },
    { "E007", "Unstable correction data link ",
      "Unstable differential age (normally less than 2s); Floating Point solution or Single Point "
      "solution ",
      "Check if the RTCM correction data link is stable." },
    { "E008", "Multiple base stations",
      "Unable to keep Fixed solution status; Wrong Fixed solution; Regular slip of position.",
      "Check if there’re multiple base stations or multiple correction data links, make sure "
      "there’s only one correction data link." },
    { "E009", "receiver temperature is too high",
      "The FPGA module can not work normally; the temperature of FPGA is too high (> 100 ℃); The "
      "receiver has no data output and no response to command. ",
      "Add heat dissipation measures, such as heat sink." },
    { "E010", "Severe blockage",
      "The number of satellites tracked are less than 10 and with low CNR (<40dB). ",
      "Check the surrounding environment and move the antenna under open and unobstructed sky; "
      "Check if there’s blockage near the rover like foliage canopy, urban canyon, elevated roads, "
      "tunnels etc." },
    { "E011", "No RTCM correction data", "Single point solution. ",
      "Check whether the base station is enabled; whether the base station works normally; whether "
      "the base is transmitting RTCM correction data; whether the correction data transmission "
      "device works normally; whether the connector and cable of the rover station are connected "
      "correctly; whether the RTCM correction ports of the rover is configured. " },
    { "E012", "No ANT1 Lever Arm",
      "The navigation center was moved to ANT1 phase center, can be aligned but exist deviation.",
      "Check Lever Arm of ANT1 and configure it correctly. " },
    { "E013", "No ANT2 Lever Arm",
      "Unable to assist alignment, or alignment error leading to large deviation in attitude.",
      "Check the ANT2 Lever Arm and configure it correctly. " },
    { "E014", "No User Lever Arm ", "The position output point is the navigation center.",
      "Check the User Lever Arm and configure it correctly. " },
    { "E015", "The Lever Arm of dual-antenna is reverse",
      "Obvious deviation in navigation results, output attitude is reverse to real attitude.",
      "Check the antenna Lever Arm and reconfigure." },
    { "E016", "Position deviation of dual antenna lever arm",
      "Obvious deviation in navigation results, dynamic positioning results drift.",
      "Check if the lever arm position is consistent with dual antenna" },
    { "E017", "The horizontal distance of dual antenna is too close",
      "Unable to assist alignment, not high accuracy in attitude.",
      "Check whether the dual antenna is too close or the value is consistent with the real one." },
    { "E018", "Vector length of dual antenna lever arms was wrong",
      "The vector length of dual antenna lever arm is not consistent with the real baseline "
      "length.",
      "Check whether the vector length of dual antenna lever arm is not consistent with the real "
      "baseline length." },
    { "E019", "RBV was not set",
      "If the default RBV deviates a lot from real one, there will be large deviation in attitude "
      "and drift in position; otherwise no obvious phenomenon. ",
      "Check whether the RBV configuration is consistent with the real relative attitude." },
    { "E020", "RBU was not configured", "The attitude results is the default frame attitude. ",
      "Check whether the RBU configuration is consistent with the real relative attitude; check "
      "whether the RBV calibration was completed." },
    { "E021", "RBV error",
      "Obvious deviation in navigation results, dynamic positioning results drift.",
      "Check if the lever arm position is consistent with dual antenna, or if the RBV calibration "
      "was completed." },
    { "E022", "Misalignment", "Initialization alignment was not completed.",
      "Check other misalignment potential causes" },
    { "E023", "Alignment position is not available", "Unable to complete initial alignment. ",
      "Check the RTK positioning results." },
    { "E024", "Alignment velocity is not available", "Unable to complete initial alignment. ",
      "Check the RTK velocity results." },
    { "E025", "Alignment azimuth is not available", "Unable to assist alignment. ",
      "Check the dual antenna heading results or carrier velocity" },
    { "E026", "Dual antenna heading is not available", "Unable to assist alignment. ",
      "Check the dual antenna heading is stable" },
    { "E027", "Insufficient alignment speed", "Unable to complete dynamic alignment. ",
      "Check the min. alignment speed configuration, increase the carrier speed" },
    { "E028", "High variation in attitude", "Unable to complete alignment.",
      "Maintain a stable attitude of the carrier." },
    { "E029", "The carrier may travel in reverse",
      "Unable to complete alignment or after finished alignment the attitude results are contrary "
      "to real attitude.",
      "Check whether the carrier did not travel in reverse" },
    { "E030", "IMU data error", "Possible to get abnormal navigation results.",
      "If getting abnormal navigation, please reboot to recover." },
    { "E031", "IMU time error", "Possible to get abnormal navigation results.",
      "If getting abnormal navigation, please reboot to recover." },
    { "E032", "Position error", "Large error between INS position and RTK position.",
      "If getting abnormal navigation results, and no reset after long time, please reboot to "
      "recover." },
    { "E033", "Velocity error", "Large error between INS velocity and RTK velocity.",
      "If getting abnormal navigation results, and no reset after long time, please reboot to "
      "recover." },
    { "E034", "Attitude error",
      "Large error between INS attitude and RTK velocity vector results or dual antenna heading "
      "results.",
      "If getting abnormal navigation results, and no reset after long time, please reboot to "
      "recover." },
    { "E035", "INS reset", "", "" },
    { "E036", "Base station coordinate setting error",
      "Large base position deviation between real position and broadcasting position",
      "Check base station position configuration" },
};
// Chinese rows with the same 36 codes in the same order as the English ones, so a code finds its
// fault in both tables; here E035 has all three fields filled. Like the English rows they are
// decoded with fromUtf8. A new code needs a row in both arrays, otherwise errorCodeText finds it
// in one language only and returns an empty string in the other.
static const ErrorCodeRow kChineseRows[] = {
    { "E001", "天线不支持双频点", "只有B1、或L1频点等各导航系统的单频点搜星。",
      "更换支持L2频点的天线、排除天线周边电磁干扰。更换能够支持双频点的天线" },
    { "E002", "天线未检测到馈电、未输出任何卫星CNR", "天线未检测到馈电、未输出任何卫星CNR。",
      "测量主板天线接口的电压是否为5V±0.1V，若电压低于4."
      "9V，则需要对主板及载板的电路进行排查。或进行天线连接状态检查、更换天线测试。" },
    { "E003", "GLONASS频间差未校准", "接入基站差分后为浮点解。",
      "配置基站差分语句输出RTCM1033或RTCM1230协议。" },
    { "E004", "工作频点不匹配", "基站、流动站卫星数正常，接入差分后卫星数减少5颗以上。",
      "配置匹配的基准站与流动站工作频点。" },
    { "E005", "没有收到基准站坐标",
      "基准站没有输出定位坐标。调试信息输出提示： no base station position。",
      "重新设置已测定的基站坐标，如没有测定坐标，则在收星良好且稳定的情况下配置基准站坐标，发送自动"
      "获取基站坐标的指令。" },
    { "E006", "基准站天线被遮挡", "接基准差分后，卫星数<15颗。",
      "查看基站天线周围环境，更换天线安装位置至空旷无遮挡位置。查看基站天线的位置是否空旷。如有遮挡"
      "，则拆除遮挡物或更换天线位置。" },
    { "E007", "差分链路不稳定", "差分龄期不稳定（正常应该＜2s），出现浮点解/单点解。",
      "检查差分传输链路，确认差分链路稳定连接。" },
    { "E008", "多基站数据", "无法保持固定解、或固定解错误，或位置出现规律性跳变。",
      "检查是否同时输入多个基站、多路差分数据，确认只有一路差分数据输入。" },
    { "E009", "主板温度过高",
      "FPGA模块无法正常工作，FPGA温度过高（>100度），板卡无数据输出、发指令无响应。",
      "添加散热措施，如散热块对主板的模块进行传导散热。" },
    { "E010", "遮挡严重", "接收机输出的卫星少于10颗，且CNR很低（<40dB）。",
      "查看天线周围环境，更换天线安装位置至空旷无遮挡位置。流动站附近是否有树木、楼宇、高架桥、立交"
      "桥、模拟隧道等遮挡严重。" },
    { "E011", "无差分数据", "单点解。",
      "检查基站是否开启、基站工作是否正常、基站差分口差分数据输出、差分传输设备是否正常工作、流动站"
      "差分输入接口及线缆是否连接正确、流动站差分输入接口配置。" },
    { "E012", "未输入杆臂1", "导航中心移至天线1相位中心，可以对准但很可能存在偏差。",
      "检查杆臂1是否配置正确。" },
    { "E013", "未输入杆臂2", "可能无法辅助对准，或容易对准错误、姿态偏差较大。",
      "检查杆臂2是否配置正确。" },
    { "E014", "未输入用户杆臂", "导航结果输出位置点为导航中心。", "检查用户杆臂是否配置正确。" },
    { "E015", "双杆臂设置反向", "导航结果出现明显的偏差，姿态结果与实际姿态相反。",
      "检查双杆臂配置是否与双天线安装一致。" },
    { "E016", "双杆臂位置偏差", "姿态结果与实际存在偏差，动态位置结果容易产生漂移。",
      "检查双杆臂位置是否与双天线安装一致。" },
    { "E017", "双天线定向水平距离过小", "无法执行辅助对准，姿态精度不高。",
      "检查双天线安装是否过近，检查双杆臂设置是否与双天线一致。" },
    { "E018", "双杆臂矢量长度错误", "双杆臂矢量长度与实际双天线定向结果的基线长度不一致。",
      "检查双杆臂矢量长度是否与双天线定向基线长度长一致。" },
    { "E019", "未输入RBV",
      "若默认RBV与实际相差较大，则姿态存在较大偏差，位置容易发生漂移；否则现象不明显。",
      "检查RBV配置是否与实际相对姿态一致。" },
    { "E020", "未输入用户旋转参数", "姿态结果为默认坐标系姿态",
      "检查用户旋转参数是否与姿态结果需求一致。" },
    { "E021", "RBV偏差错误", "姿态结果存在较大偏差，位置结果容易产生漂移。",
      "检查RBV配置是否与实际相对姿态一致，确认是否完成RBV校准。" },
    { "E022", "未对准", "未完成初始对准。", "检查其他未对准原因提示。" },
    { "E023", "对准位置不可用", "无法进行对准。", "检查RTK定位结果。" },
    { "E024", "对准速度不可用", "无法进行对准。", "检查RTK定速结果。" },
    { "E025", "对准姿态不可用", "无法进行对准。", "检查双天线定向结果或载体对准速度。" },
    { "E026", "对准双天线定向不可用", "无法完成辅助对准。",
      "检查双天线定向结果是否稳定，检查双杆臂设置与双天线安装是否一致。" },
    { "E027", "对准速度不足", "无法完成动态对准。", "检查最小对准速度配置，提高载体速度。" },
    { "E028", "对准姿态变化过大", "无法完成对准。", "保持载体姿态稳定。" },
    { "E029", "对准可能行驶反向", "无法完成对准或对准后姿态结果与实际姿态相反。",
      "确认载体对准时未反向行驶。" },
    { "E030", "IMU数据错误", "可能出现导航结果异常。", "若导航结果异常，可重启恢复。" },
    { "E031", "IMU时间错误", "可能出现导航结果异常。", "若导航结果异常，可重启恢复。" },
    { "E032", "位置偏差错误", "INS位置结果与RTK定位结果偏差较大。",
      "若导航结果异常，且长时间未重置，可重启恢复。" },
    { "E033", "速度偏差错误", "INS速度结果与RTK定速结果偏差较大。",
      "若导航结果异常，且长时间未重置，可重启恢复。" },
    { "E034", "姿态偏差错误", "INS姿态与双天线定向结果或RTK速度结果矢量偏差较大。",
      "若导航结果异常，且长时间未重置，可重启恢复。" },
    { "E035", "处理重置", "INS频繁重置", "可尝试重启恢复，或检查配置是否正确。" },
    { "E036", "基站坐标异常", "基站播发坐标与实际坐标相差过大", "检查基站坐标配置是否正确" },
};

// Copies count rows into table, keyed by code. Assigning through operator[] means a code listed
// twice keeps its last row, and a second call with the same rows rewrites the same entries instead
// of adding more; entries already in the map under other codes stay.
void fill(QMap<QString, QStringList> &table, const ErrorCodeRow *rows, int count)
{
    for (int i = 0; i < count; ++i) {
        // Each value is a list of three strings in row order (item, fault, measures); an empty C
        // string becomes an empty QString, so the list length stays three.
        table[QString::fromUtf8(rows[i].code)] =
            QStringList{ QString::fromUtf8(rows[i].item), QString::fromUtf8(rows[i].fault),
                         QString::fromUtf8(rows[i].measures) };
    }
}

} // namespace

// Fills both tables from the fixed rows; it must run before errorCodeText or any other reader of
// errorCodeTables, and AppHelpers.h says loadLanguage does this. A second call leaves the same
// content, since fill only overwrites the same keys.
void buildErrorCodeTable()
{
    // The element counts come from sizeof, so rows added to an array are picked up without a
    // separate constant; index 0 gets the Chinese rows, index 1 the English ones.
    fill(errorCodeTables[0], kChineseRows,
         static_cast<int>(sizeof(kChineseRows) / sizeof(kChineseRows[0])));
    fill(errorCodeTables[1], kEnglishRows,
         static_cast<int>(sizeof(kEnglishRows) / sizeof(kEnglishRows[0])));
}

// Returns the item text (field 0) of code in the given language, or an empty string when the
// language is not 0 or 1, the code is unknown, or its list is empty. Example:
// errorCodeText("E003", 1) returns "GLONASS bias not corrected " with its trailing space;
// errorCodeText("E003", 2) and errorCodeText("E100", 1) both return an empty string.
QString errorCodeText(QString code, int language)
{
    // Guards the array index: errorCodeTables has two elements, so any other language value would
    // read outside it.
    if (language < 0 || language > 1) return QString();
    // constFind does not insert, unlike operator[], so an unknown code leaves the map unchanged;
    // keys compare exactly, so "e003" or " E003" find nothing.
    const auto it = errorCodeTables[language].constFind(code);
    // first() on an empty list is undefined, hence the check before it.
    if (it == errorCodeTables[language].constEnd() || it->isEmpty()) return QString();
    // Only the item name; fault and measures stay in the list at indexes 1 and 2.
    return it->first();
}
