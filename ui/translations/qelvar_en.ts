<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>Qelvar V2.0 正式版</source>
        <translation>Qelvar V2.0</translation>
    </message>
    <message>
        <source>Qelvar 软件工作室承接软件定制开发：图像处理、批量转换、桌面工具等小型程序。我们按您的需求设计、编写和测试，交付可以运行的程序和源代码，并负责后续维护。欢迎来信洽谈。</source>
        <translation>Qelvar Software Studio writes software to order: picture processing, batch conversion, small desktop tools. We design, write and test to your needs, deliver working programs with their source code, and maintain them afterwards. Write to us.</translation>
    </message>
    <message>
        <source>版权所有 (C) 2008</source>
        <translation>Copyright (C) 2008</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>作者：Qelvar 开发组&#x3000;Qelvar 软件工作室</source>
        <translation>By the Qelvar team, Qelvar Software Studio</translation>
    </message>
    <message>
        <source>如有何建议，问题或发现Bug请联系本人QQ或e-mail:</source>
        <translation>Ideas, questions or bugs: write to me by QQ or e-mail:</translation>
    </message>
    <message>
        <source>业务联系 详情点击</source>
        <translation>Business enquiries: </translation>
    </message>
    <message>
        <source>详情点击：</source>
        <translation>More:</translation>
    </message>
</context>
<context>
    <name>CHelpDlg</name>
    <message>
        <source>Qelvar V2.0正式版 Kettmor Durnholt</source>
        <translation>Qelvar V2.0 Kettmor Durnholt</translation>
    </message>
    <message>
        <source>离开</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>点击我打开帮助文档</source>
        <translation>Open the help</translation>
    </message>
    <message>
        <source>帮助文件: %1</source>
        <translation>Help file: %1</translation>
    </message>
    <message>
        <source>help/index.html</source>
        <translation>help/en/index.html</translation>
    </message>
</context>
<context>
    <name>CMainDlg</name>
    <message>
        <source>Qelvar V2.0 (^_^谢谢大家支持)Durnholt  www.example.com</source>
        <translation>Qelvar V2.0 (^_^ thanks for your support) Durnholt  www.example.com</translation>
    </message>
    <message>
        <source>关于 Qelvar(&amp;A)...</source>
        <translation>&amp;About Qelvar...</translation>
    </message>
    <message>
        <source>Veyra的文件夹浏览器，请选择要储存的目录。
欢迎访问我们的网站www.example.org</source>
        <translation>Veyra folder browser: choose the folder to save in.
Visit our website www.example.org</translation>
    </message>
    <message>
        <source>大部分图像文件都支持哦 (*)</source>
        <translation>Most picture files (*)</translation>
    </message>
    <message>
        <source>没有条目被选择到
</source>
        <translation>No row is selected
</translation>
    </message>
    <message>
        <source>创建线程成功!ID=%1</source>
        <translation>Thread started! ID=%1</translation>
    </message>
    <message>
        <source>创建线程失败!</source>
        <translation>Could not start the thread!</translation>
    </message>
    <message>
        <source>任务正在进行，确定要离开吗?</source>
        <translation>A run is in progress. Leave anyway?</translation>
    </message>
</context>
<context>
    <name>qelvar::Engine</name>
    <message>
        <source>JPG格式</source>
        <translation>JPG</translation>
    </message>
    <message>
        <source>BMP格式</source>
        <translation>BMP</translation>
    </message>
    <message>
        <source>GIF格式</source>
        <translation>GIF</translation>
    </message>
    <message>
        <source>PNG格式</source>
        <translation>PNG</translation>
    </message>
    <message>
        <source>JPC格式</source>
        <translation>JPC</translation>
    </message>
    <message>
        <source>JP2格式</source>
        <translation>JP2</translation>
    </message>
    <message>
        <source>WEBP格式</source>
        <translation>WEBP</translation>
    </message>
    <message>
        <source>任务结束</source>
        <translation>Finished</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>没有设定保存路径!</source>
        <translation>No folder to save in is set!</translation>
    </message>
    <message>
        <source>图片质量设置不对!</source>
        <translation>The quality is not right!</translation>
    </message>
    <message>
        <source>文件名不变时刀数必须为0!</source>
        <translation>To keep the names, the number of cuts must be 0!</translation>
    </message>
    <message>
        <source>前缀不能含有路径分隔符(/或\)，也不能是.或..!</source>
        <translation>The prefix cannot hold a path separator (/ or \), nor be . or ..!</translation>
    </message>
    <message>
        <source>网格与分块大小不能同时使用!</source>
        <translation>A grid and a piece size cannot be used together!</translation>
    </message>
    <message>
        <source>文件名不变时只能分成一块!</source>
        <translation>To keep the names, each picture must give one piece!</translation>
    </message>
    <message>
        <source>请输入一个整数。</source>
        <translation>Please enter a whole number.</translation>
    </message>
    <message>
        <source>保存路径无法使用!</source>
        <translation>The folder to save in cannot be used!</translation>
    </message>
    <message>
        <source>重叠(像素)必须小于最小的一块!</source>
        <translation>The overlap (pixels) must be smaller than the smallest piece!</translation>
    </message>
    <message>
        <source>重叠(像素)必须小于瓦片大小!</source>
        <translation>The overlap (pixels) must be smaller than the tile size!</translation>
    </message>
    <message>
        <source>只有DeepZoom金字塔的瓦片可以重叠!</source>
        <translation>Only the tiles of a DeepZoom pyramid can overlap!</translation>
    </message>
    <message>
        <source>IIIF和Zoomify金字塔的瓦片只能是JPG格式!</source>
        <translation>The tiles of IIIF and Zoomify pyramids can only be JPG!</translation>
    </message>
    <message>
        <source>金字塔瓦片不能与网格、分块大小、智能切割、拼接或无损切割同时使用!</source>
        <translation>Pyramid tiles cannot be used with a grid, a piece size, smart cuts, joining or lossless cuts!</translation>
    </message>
    <message>
        <source>请输入一个介于 %1 和 %2 之间的整数。</source>
        <translation>Please enter a whole number from %1 to %2.</translation>
    </message>
    <message>
        <source>文件名不变时有两张图片会存成同一个文件!</source>
        <translation>To keep the names, two pictures would be saved as the same file!</translation>
    </message>
    <message>
        <source>原格式</source>
        <translation>As source</translation>
    </message>
    <message>
        <source>转换第ID:%d张图片失败</source>
        <translation>Could not convert picture %d</translation>
    </message>
    <message>
        <source>转换第%d张图片第%d部份成功</source>
        <translation>Picture %d, piece %d saved</translation>
    </message>
    <message>
        <source>保存第%d张图片失败</source>
        <translation>Could not save picture %d</translation>
    </message>
    <message>
        <source>AVIF格式</source>
        <translation>AVIF</translation>
    </message>
    <message>
        <source>JXL格式</source>
        <translation>JXL</translation>
    </message>
    <message>
        <source>切出的图片块超过了输出格式能容纳的尺寸!</source>
        <translation>A piece is larger than the output format can hold!</translation>
    </message>
    <message>
        <source>有两个来源会写到同一个地方!</source>
        <translation>Two sources would be written to the same place!</translation>
    </message>
    <message>
        <source>跨页宽高比必须是0.1到10之间的数!</source>
        <translation>The spread ratio must be a number from 0.1 to 10!</translation>
    </message>
    <message>
        <source>金字塔瓦片不能与拆分跨页或裁去边框同时使用!</source>
        <translation>Pyramid tiles cannot be combined with splitting spreads or trimming borders!</translation>
    </message>
</context>
<context>
    <name>qelvar::ui::CutLayoutGroup</name>
    <message>
        <source>不打包</source>
        <translation>None</translation>
    </message>
</context>
<context>
    <name>qelvar::ui::CutLineZoomDlg</name>
    <message>
        <source>放大查看 - %1</source>
        <translation>Zoomed view - %1</translation>
    </message>
</context>
<context>
    <name>qelvar::ui::DialogTemplate</name>
    <message>
        <source>离开</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>待处理的图片</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>剪裁设置</source>
        <translation>Cutting</translation>
    </message>
    <message>
        <source>储存设置</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>开始分割</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>信息</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>横向切刀</source>
        <translation>Bands</translation>
    </message>
    <message>
        <source>纵向切刀</source>
        <translation>Columns</translation>
    </message>
    <message>
        <source>刀数:</source>
        <translation>Cuts:</translation>
    </message>
    <message>
        <source>转换后图片设置</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>格式:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>质量:</source>
        <translation>Qual.:</translation>
    </message>
    <message>
        <source>文件名不变</source>
        <translation>Keep names</translation>
    </message>
    <message>
        <source>自动增长文件名</source>
        <translation>Number them</translation>
    </message>
    <message>
        <source>前缀:</source>
        <translation>Prefix:</translation>
    </message>
    <message>
        <source>图片序列(5位)</source>
        <translation>picture (5)</translation>
    </message>
    <message>
        <source>分割序列(2位)</source>
        <translation>piece (2)</translation>
    </message>
    <message>
        <source>自动补0例如:0001401.jpg</source>
        <translation>Zero-filled: 0001401.jpg</translation>
    </message>
    <message>
        <source>储存路径:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>ReMoveALL</source>
        <translation>Remove all</translation>
    </message>
    <message>
        <source>比例缩放 绝对宽度:</source>
        <translation>Scale to width:</translation>
    </message>
    <message>
        <source>比例缩放 绝对高度:</source>
        <translation>Scale to height:</translation>
    </message>
    <message>
        <source>启用</source>
        <translation>On</translation>
    </message>
    <message>
        <source>图片缩小</source>
        <translation>Shrink</translation>
    </message>
    <message>
        <source>图片总数:0</source>
        <translation>Pictures: 0</translation>
    </message>
    <message>
        <source>分割文件名反向(适合从右到左看)</source>
        <translation>Reverse numbers (right to left)</translation>
    </message>
    <message>
        <source>下一个版本将增加一些新功能，专为图片剪切设计</source>
        <translation>New features for cutting pictures are coming</translation>
    </message>
    <message>
        <source>敬请期待，谢谢各位热心网友支持</source>
        <translation>Thank you all for your support!</translation>
    </message>
    <message>
        <source>分割方式</source>
        <translation>Layout</translation>
    </message>
    <message>
        <source>网格切割</source>
        <translation>Grid</translation>
    </message>
    <message>
        <source>列:</source>
        <translation>C:</translation>
    </message>
    <message>
        <source>行:</source>
        <translation>R:</translation>
    </message>
    <message>
        <source>限定每块的大小</source>
        <translation>Limit piece size</translation>
    </message>
    <message>
        <source>最大高(宽):</source>
        <translation>Max size:</translation>
    </message>
    <message>
        <source>智能切刀(避开画格)</source>
        <translation>Cut between panels</translation>
    </message>
    <message>
        <source>容差:</source>
        <translation>Tol.:</translation>
    </message>
    <message>
        <source>起始图片编号:</source>
        <translation>First number:</translation>
    </message>
    <message>
        <source>在预览中显示切线</source>
        <translation>Show cuts in preview</translation>
    </message>
    <message>
        <source>重叠(像素):</source>
        <translation>Overlap (px):</translation>
    </message>
    <message>
        <source>打包</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>打包格式:</source>
        <translation>Type:</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>JPEG无损切割</source>
        <translation>Lossless JPEG</translation>
    </message>
    <message>
        <source>GIF单帧(256色)</source>
        <translation>GIF, 256 colours</translation>
    </message>
    <message>
        <source>保留EXIF信息</source>
        <translation>Keep EXIF</translation>
    </message>
    <message>
        <source>拼接后切割</source>
        <translation>Join, then cut</translation>
    </message>
    <message>
        <source>金字塔瓦片</source>
        <translation>Pyramid tiles</translation>
    </message>
    <message>
        <source>瓦片大小:</source>
        <translation>Tile size:</translation>
    </message>
    <message>
        <source>清除分割线</source>
        <translation>Clear lines</translation>
    </message>
    <message>
        <source>放大</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>导入分割线</source>
        <translation>Import lines</translation>
    </message>
    <message>
        <source>导出分割线</source>
        <translation>Export lines</translation>
    </message>
    <message>
        <source>页面</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>拆分跨页</source>
        <translation>Split spreads</translation>
    </message>
    <message>
        <source>宽高比大于:</source>
        <translation>Ratio above:</translation>
    </message>
    <message>
        <source>保留整个跨页</source>
        <translation>Keep whole spread</translation>
    </message>
    <message>
        <source>裁去边框</source>
        <translation>Trim borders</translation>
    </message>
    <message>
        <source>保留边距:</source>
        <translation>Keep margin:</translation>
    </message>
</context>
<context>
    <name>qelvar::ui::HandCuts</name>
    <message>
        <source>分割线文件 (*.txt);;所有文件 (*)</source>
        <translation>Cut line files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>没有图片有自己的分割线</source>
        <translation>No picture has cut lines of its own</translation>
    </message>
    <message>
        <source>分割线文件未能写入:
%1</source>
        <translation>The cut line file was not written:
%1</translation>
    </message>
    <message>
        <source>分割线文件中有错误的行:
%1</source>
        <translation>Lines of the cut line file with errors:
%1</translation>
    </message>
    <message>
        <source>不在列表中的图片: %1张，其分割线未导入</source>
        <translation>Pictures not in the list: %1; their lines were not imported</translation>
    </message>
</context>
<context>
    <name>qelvar::ui::OverwriteQuestion</name>
    <message>
        <source>储存路径中已有 %1 个将要写入的文件。</source>
        <translation>The folder already holds %1 of the files this run writes.</translation>
    </message>
    <message>
        <source>覆盖</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>qelvar::ui::PictureList</name>
    <message>
        <source>图片总数:%1</source>
        <translation>Pictures: %1</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>分辨率</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>磁盘路径</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>按手动放置的分割线切割</source>
        <translation>Cut at lines placed by hand</translation>
    </message>
</context>
<context>
    <name>qelvar::ui::RunSummary</name>
    <message numerus="yes">
        <source>%n 张图片</source>
        <translation>
            <numerusform>%n picture</numerusform>
            <numerusform>%n pictures</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个文件已保存</source>
        <translation>
            <numerusform>, %n file saved</numerusform>
            <numerusform>, %n files saved</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个已跳过</source>
        <translation>
            <numerusform>, %n skipped</numerusform>
            <numerusform>, %n skipped</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>，%n 个失败</source>
        <translation>
            <numerusform>, %n failed</numerusform>
            <numerusform>, %n failed</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 个文件无法读取: %1</source>
        <translation>
            <numerusform>%n file could not be read: %1</numerusform>
            <numerusform>%n files could not be read: %1</numerusform>
        </translation>
    </message>
</context>
</TS>
