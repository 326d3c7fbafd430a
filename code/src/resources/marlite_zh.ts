<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DialogRTCM</name>
    <message>
        <source>Warning</source>
        <translation>告警</translation>
    </message>
</context>
<context>
    <name>DialogUpdate</name>
    <message>
        <source>Warning</source>
        <translation>告警</translation>
    </message>
</context>
<context>
    <name>FormCNR</name>
    <message>
        <source>Base</source>
        <translation>基站</translation>
    </message>
    <message>
        <source>Interval:</source>
        <translation>更新间隔：</translation>
    </message>
    <message>
        <source>Rover master  </source>
        <translation>流动站主</translation>
    </message>
    <message>
        <source>Rover slave  </source>
        <translation>流动站从</translation>
    </message>
    <message>
        <source>Show CNR</source>
        <translation>显示载噪比</translation>
    </message>
</context>
<context>
    <name>FormConfig</name>
    <message>
        <source>After results are automatically copied to the clipboard.</source>
        <translation>结果自动拷贝到剪切板上</translation>
    </message>
    <message>
        <source>Board Config</source>
        <translation>板卡配置</translation>
    </message>
    <message>
        <source>Network Set</source>
        <translation>网络设置</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>告警</translation>
    </message>
</context>
<context>
    <name>FormConnect</name>
    <message>
        <source>Add timestamp</source>
        <translation>时间戳</translation>
    </message>
    <message>
        <source>Cmd</source>
        <translation>指令</translation>
    </message>
    <message>
        <source>Create dir error</source>
        <translation>创建目录错误</translation>
    </message>
    <message>
        <source>Don't select a communication port to save.</source>
        <translation>没有选择一项通信口保存数据</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>文件名</translation>
    </message>
    <message>
        <source>File Path：</source>
        <translation>文件路径：</translation>
    </message>
    <message>
        <source>File create error.</source>
        <translation>文件创建错误</translation>
    </message>
    <message>
        <source>File size</source>
        <translation>文件大小</translation>
    </message>
    <message>
        <source>Filename is empty.</source>
        <translation>文件为空</translation>
    </message>
    <message>
        <source>Flush Com list</source>
        <translation>刷新串口列表</translation>
    </message>
    <message>
        <source>Generate folders at intervals(h)</source>
        <translation>按间隔时间生成文件夹(小时）</translation>
    </message>
    <message>
        <source>No file manager could be started to show %1.</source>
        <translation>无法启动文件管理器显示 %1。</translation>
    </message>
    <message>
        <source>Open failure</source>
        <translation>打开失败</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; does not exist; choose the capture folder with the button at the right end of &quot;File Path&quot;.</source>
        <translation>文件夹“%1”不存在；请用“文件路径”右端的按钮选择保存文件夹。</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>选择路径</translation>
    </message>
    <message>
        <source>Path error</source>
        <translation>路径错误</translation>
    </message>
    <message>
        <source>Path is error</source>
        <translation>路径错误</translation>
    </message>
    <message>
        <source>Test times: </source>
        <translation>测试次数：</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>告警</translation>
    </message>
</context>
<context>
    <name>FormConsole</name>
    <message>
        <source> Load Config </source>
        <translation>加载配置</translation>
    </message>
    <message>
        <source>12 34 46 78 90 </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Collapse</source>
        <translation>收缩</translation>
    </message>
    <message>
        <source>Command List</source>
        <translation>指令列表</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Double click to modify cell</source>
        <translation>双击修改此列</translation>
    </message>
    <message>
        <source>Expand</source>
        <translation>扩展</translation>
    </message>
    <message>
        <source>Input:</source>
        <translation>输入：</translation>
    </message>
    <message>
        <source>Loop(ms)</source>
        <translation>循环发送(ms)</translation>
    </message>
    <message>
        <source>Only ASC</source>
        <translation>只显示ASC字符</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>配置选项</translation>
    </message>
    <message>
        <source>Select CONN:</source>
        <translation>选择通信口：</translation>
    </message>
    <message>
        <source>No file manager could be started to show %1.</source>
        <translation>无法启动文件管理器显示 %1。</translation>
    </message>
    <message>
        <source>The parameter format is as follows</source>
        <translation>参数格式如下</translation>
    </message>
</context>
<context>
    <name>FormInertialNav</name>
    <message>
        <source>Axle distance(m):</source>
        <translation>轴距(m):</translation>
    </message>
    <message>
        <source>Inertial Navigation</source>
        <translation>惯导配置</translation>
    </message>
    <message>
        <source>NHC lever arm(m):</source>
        <translation>NHC杆臂(m):</translation>
    </message>
    <message>
        <source>Track width(m):</source>
        <translation>轮距(m):</translation>
    </message>
</context>
<context>
    <name>FormLog</name>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
</context>
<context>
    <name>FormOptions</name>
    <message>
        <source>Options</source>
        <translation>配置选项</translation>
    </message>
</context>
<context>
    <name>FormPlot</name>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Drop solution files, or RINEX observation files together with their navigation files, onto this plot to open them.</source>
        <translation>将解算文件，或 RINEX 观测文件连同其导航文件，拖放到此绘图区即可打开。</translation>
    </message>
    <message>
        <source>Live mode: no connection is selected, so no solutions arrive.</source>
        <translation>实时模式：未选中任何连接，不会收到解算结果。</translation>
    </message>
    <message>
        <source>Live mode: waiting for the position log chosen at the right of the tool bar.</source>
        <translation>实时模式：正在等待工具栏右侧所选的定位日志。</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>配置选项</translation>
    </message>
    <message>
        <source>The plot is in live mode, which takes no files, although no connection is selected.

Click the Disconnect button (the first button of the plot&apos;s tool bar) to leave live mode, then drop the file again.</source>
        <translation>绘图处于实时模式，不能打开文件，尽管并未选中任何连接。

请点击断开按钮（绘图工具栏的第一个按钮）退出实时模式，然后再次拖入文件。</translation>
    </message>
    <message>
        <source>To open files instead, click the Disconnect button (the first button of the tool bar) and drop them onto this plot.</source>
        <translation>如需改为打开文件，请点击断开按钮（工具栏的第一个按钮），再将文件拖放到此绘图区。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>告警</translation>
    </message>
    <message>
        <source>no observation data: %1 is Hatanaka-compressed; expand it with crx2rnx first</source>
        <translation>无观测数据：%1 为 Hatanaka 压缩文件，请先用 crx2rnx 解压</translation>
    </message>
    <message>
        <source>not a solution file (lines without a date): %1</source>
        <translation>不是解算文件（含无日期的行）：%1</translation>
    </message>
</context>
<context>
    <name>FormTroubleshoot</name>
    <message>
        <source>M-S_MEAN</source>
        <translation>主-从（均值）</translation>
    </message>
    <message>
        <source>M-S_VALUE</source>
        <translation>主-从（当前值）</translation>
    </message>
    <message>
        <source>M_MAX</source>
        <translation>主_最大值</translation>
    </message>
    <message>
        <source>M_MEAN</source>
        <translation>主_均值</translation>
    </message>
    <message>
        <source>M_MIN</source>
        <translation>主_最小值</translation>
    </message>
    <message>
        <source>M_N</source>
        <translation>主_采集次数</translation>
    </message>
    <message>
        <source>M_PEAK</source>
        <translation>主_峰峰值</translation>
    </message>
    <message>
        <source>M_STD</source>
        <translation>主_标准差</translation>
    </message>
    <message>
        <source>M_VALUE</source>
        <translation>主_当前值</translation>
    </message>
    <message>
        <source>PRN</source>
        <translation>卫星号</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>S_MAX</source>
        <translation>从_最大值</translation>
    </message>
    <message>
        <source>S_MEAN</source>
        <translation>从_均值</translation>
    </message>
    <message>
        <source>S_MIN</source>
        <translation>从_最小值</translation>
    </message>
    <message>
        <source>S_N</source>
        <translation>从_采集次数</translation>
    </message>
    <message>
        <source>S_PEAK</source>
        <translation>从_峰峰值</translation>
    </message>
    <message>
        <source>S_STD</source>
        <translation>从_标准差</translation>
    </message>
    <message>
        <source>S_VALUE</source>
        <translation>从_当前值</translation>
    </message>
    <message>
        <source>Troubleshoot</source>
        <translation>收星状态</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>&amp;About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>&amp;Board Config</source>
        <translation>板卡配置</translation>
    </message>
    <message>
        <source>&amp;CNR</source>
        <translation>载噪比</translation>
    </message>
    <message>
        <source>&amp;Check</source>
        <translation>检查</translation>
    </message>
    <message>
        <source>&amp;China</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>&amp;Command List</source>
        <translation>指令列表</translation>
    </message>
    <message>
        <source>&amp;Firmware Update</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>&amp;Inertial Navigation</source>
        <translation>惯导配置</translation>
    </message>
    <message>
        <source>&amp;Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>&amp;Message Config</source>
        <translation>报告配置</translation>
    </message>
    <message>
        <source>&amp;Plot</source>
        <translation>轨迹图</translation>
    </message>
    <message>
        <source>&amp;RTCM Config</source>
        <translation>RTCM配置</translation>
    </message>
    <message>
        <source>&amp;SKY</source>
        <translation>星空图</translation>
    </message>
    <message>
        <source>&amp;Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>&amp;Troubleshoot</source>
        <translation>收星状态</translation>
    </message>
    <message>
        <source>Board Config</source>
        <translation>板卡配置</translation>
    </message>
    <message>
        <source>Command List</source>
        <translation>指令列表</translation>
    </message>
    <message>
        <source>Config</source>
        <translation>配置</translation>
    </message>
    <message>
        <source>Conn</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Currently in Chinese, no need to switch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Currently in English, no need to switch</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Inertial Navigation</source>
        <translation>惯导配置</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息显示</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Please select port: choose the board&apos;s connection in the console&apos;s &quot;Select CONN&quot; list first.</source>
        <translation>请选择端口：先在控制台的“选择通信口”列表中选择板卡的连接。</translation>
    </message>
    <message>
        <source>No board selected: choose one under &quot;Select CONN&quot;</source>
        <translation>未选择板卡：请在“选择通信口”中选择</translation>
    </message>
    <message>
        <source>Plot</source>
        <translation>轨迹图</translation>
    </message>
    <message>
        <source>Sat CNR</source>
        <translation>载噪比</translation>
    </message>
    <message>
        <source>Sat Sky</source>
        <translation>星空图</translation>
    </message>
    <message>
        <source>Select port [%1] is closing, please open first</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Switched successfully, please restart the software.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tool</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Troubleshoot</source>
        <translation>收星状态</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>告警</translation>
    </message>
</context>
<context>
    <name>zkoffset</name>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>告警</translation>
    </message>
</context>
</TS>
