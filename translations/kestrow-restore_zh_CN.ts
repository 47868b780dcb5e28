<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DeviceDescriptions</name>
    <message>
        <source>built-in port</source>
        <translation>内置串口</translation>
    </message>
    <message>
        <source>Built-in serial port</source>
        <translation>内置串口</translation>
    </message>
    <message>
        <source>Manufacturer: %1</source>
        <translation>制造商：%1</translation>
    </message>
    <message>
        <source>Product: %1</source>
        <translation>产品：%1</translation>
    </message>
    <message>
        <source>Serial number: %1</source>
        <translation>序列号：%1</translation>
    </message>
    <message>
        <source>VID:PID: %1</source>
        <translation>VID:PID：%1</translation>
    </message>
    <message>
        <source>Driver: %1</source>
        <translation>驱动程序：%1</translation>
    </message>
    <message>
        <source>no serial device</source>
        <translation>没有串口设备</translation>
    </message>
</context>
<context>
    <name>FormMain</name>
    <message>
        <source>The serial port and its settings</source>
        <translation>串口及其设置</translation>
    </message>
    <message>
        <source>Opens the chosen port with the settings, or closes it</source>
        <translation>按设置打开所选串口，或将其关闭</translation>
    </message>
    <message>
        <source>Baud rate, parity, data bits and stop bits, as in 115200,n,8,1</source>
        <translation>波特率、校验位、数据位和停止位，例如 115200,n,8,1</translation>
    </message>
    <message>
        <source>Sends the restore command; click within 3 seconds of switching the device on</source>
        <translation>发送恢复命令；请在设备上电后 3 秒内点击</translation>
    </message>
    <message>
        <source>Serial settings</source>
        <translation>串口设置</translation>
    </message>
    <message>
        <source>The port to open; it cannot be changed while the port is open</source>
        <translation>要打开的串口；串口打开时不能更改</translation>
    </message>
</context>
<context>
    <name>LineSettings</name>
    <message>
        <source>there is an invisible character, %1, at the start; delete it</source>
        <translation>开头有一个不可见字符 %1；请删除它</translation>
    </message>
    <message>
        <source>there is an invisible character, %1, after &quot;%2&quot;; delete it</source>
        <translation>“%2”之后有一个不可见字符 %1；请删除它</translation>
    </message>
    <message>
        <source>fields are separated by commas, as in 115200,n,8,1</source>
        <translation>各字段须用逗号分隔，例如 115200,n,8,1</translation>
    </message>
    <message>
        <source>it needs four fields, baud,parity,data,stop, as in 115200,n,8,1</source>
        <translation>需要四个字段：波特率,校验位,数据位,停止位，例如 115200,n,8,1</translation>
    </message>
    <message>
        <source>the baud rate must be a whole number from 50 to 4000000</source>
        <translation>波特率必须是 50 到 4000000 之间的整数</translation>
    </message>
    <message>
        <source>parity must be n, e, o, m or s</source>
        <translation>校验位必须是 n、e、o、m 或 s</translation>
    </message>
    <message>
        <source>data bits must be 5, 6, 7 or 8</source>
        <translation>数据位必须是 5、6、7 或 8</translation>
    </message>
    <message>
        <source>1.5 stop bits cannot be set on Linux; use 1 or 2</source>
        <translation>Linux 上无法设置 1.5 个停止位；请使用 1 或 2</translation>
    </message>
    <message>
        <source>stop bits must be 1 or 2</source>
        <translation>停止位必须是 1 或 2</translation>
    </message>
</context>
<context>
    <name>OpenReasons</name>
    <message>
        <source>even</source>
        <translation>偶</translation>
    </message>
    <message>
        <source>odd</source>
        <translation>奇</translation>
    </message>
    <message>
        <source>mark</source>
        <translation>标记</translation>
    </message>
    <message>
        <source>space</source>
        <translation>空格</translation>
    </message>
    <message>
        <source>no</source>
        <translation>无</translation>
    </message>
    <message>
        <source>%1 baud</source>
        <translation>%1 波特</translation>
    </message>
    <message>
        <source>%1 data bits, no parity</source>
        <translation>%1 个数据位，无校验</translation>
    </message>
    <message>
        <source>%1 data bits with %2 parity</source>
        <translation>%1 个数据位，%2校验</translation>
    </message>
    <message>
        <source>2 stop bits</source>
        <translation>2 个停止位</translation>
    </message>
    <message>
        <source>1 stop bit</source>
        <translation>1 个停止位</translation>
    </message>
    <message>
        <source>%1 is locked by %2, %3; remove that file if no program uses the line</source>
        <translation>%1 被锁文件 %2 锁定，%3；如果没有程序在使用该线路，请删除该文件</translation>
    </message>
    <message>
        <source>%1: there is no such port</source>
        <translation>%1：没有这个串口</translation>
    </message>
    <message>
        <source>%1: no serial device</source>
        <translation>%1：没有串口设备</translation>
    </message>
    <message>
        <source>%1 is %2</source>
        <translation>%1 是 %2</translation>
    </message>
    <message>
        <source>%1: no serial device; brltty, the braille display service, has taken a USB device, which may be the adapter: if you use no braille display, remove it with `sudo apt remove brltty`, then plug the adapter in again</source>
        <translation>%1：没有串口设备；盲文显示器服务 brltty 占用了一个 USB 设备，可能就是该适配器：如果您不使用盲文显示器，请用 `sudo apt remove brltty` 将其删除，然后重新插入适配器</translation>
    </message>
    <message>
        <source>the line cannot carry %1 (it set %2)</source>
        <translation>线路无法使用 %1（它设置成了 %2）</translation>
    </message>
    <message>
        <source>settings refused: %1</source>
        <translation>设置被拒绝：%1</translation>
    </message>
    <message>
        <source>%1 is in use by process %2</source>
        <translation>%1 正被进程 %2 使用</translation>
    </message>
    <message>
        <source>%1 is in use by ModemManager (pid %2), which probes a new device for about 20 s: wait and try again, or keep it away from this device with a udev rule that sets `ENV{ID_MM_DEVICE_IGNORE}=&quot;1&quot;` (the manual page shows one)</source>
        <translation>%1 正被 ModemManager（pid %2）使用，它会对新设备探测约 20 秒：请稍候再试，或用一条设置 `ENV{ID_MM_DEVICE_IGNORE}=&quot;1&quot;` 的 udev 规则让它不碰这个设备（手册页中有示例）</translation>
    </message>
    <message>
        <source>%1 is in use by %2 (pid %3)</source>
        <translation>%1 正被 %2（pid %3）使用</translation>
    </message>
    <message>
        <source>%1 may be in use by ModemManager (pid %2), which may still be probing it: it probes a device like this one for about 20 s after it appears, and this program cannot see whether it does now. Wait about 20 s and try again, or keep it away from this device with a udev rule that sets `ENV{ID_MM_DEVICE_IGNORE}=&quot;1&quot;` (the manual page shows one)</source>
        <translation>%1 可能正被 ModemManager（pid %2）使用，它可能仍在探测该设备：它会在这类设备出现后探测约 20 秒，而本程序无法看出它此刻是否在探测。请等待约 20 秒再试，或用一条设置 `ENV{ID_MM_DEVICE_IGNORE}=&quot;1&quot;` 的 udev 规则让它不碰这个设备（手册页中有示例）</translation>
    </message>
    <message>
        <source>%1 is in use by another program</source>
        <translation>%1 正被另一个程序使用</translation>
    </message>
    <message>
        <source>which this user cannot read</source>
        <translation>当前用户无法读取该文件</translation>
    </message>
    <message>
        <source>which names no process</source>
        <translation>该文件未指明任何进程</translation>
    </message>
    <message>
        <source>whose process %1 (%2) does not use it</source>
        <translation>该文件所指的进程 %1（%2）并未使用该线路</translation>
    </message>
    <message>
        <source>permission denied: %1 does not let its group %2 write to it</source>
        <translation>权限被拒绝：%1 不允许其所属组 %2 写入</translation>
    </message>
    <message>
        <source>permission denied: %1 belongs to group %2, which you have joined, but this login started before that: log out and in again</source>
        <translation>权限被拒绝：%1 属于组 %2，您已加入该组，但本次登录早于加入：请注销后重新登录</translation>
    </message>
    <message>
        <source>permission denied: %1 belongs to group %2; join it with `sudo usermod -aG %2 $USER`, then log out and in</source>
        <translation>权限被拒绝：%1 属于组 %2；请用 `sudo usermod -aG %2 $USER` 加入该组，然后注销并重新登录</translation>
    </message>
    <message>
        <source>still sending to %1 what was written before it was closed; try again once it is out</source>
        <translation>仍在向 %1 发送关闭前写入的内容；发送完后请再试</translation>
    </message>
    <message>
        <source>%1 is gone; the port opens it again when it returns</source>
        <translation>%1 已断开；设备回来时串口会重新打开它</translation>
    </message>
    <message>
        <source>%1 is gone; nothing was sent</source>
        <translation>%1 已断开；未发送任何内容</translation>
    </message>
    <message>
        <source>%1 is back but could not be opened again (%2); the port tries again when it changes</source>
        <translation>%1 已回来，但无法再次打开（%2）；设备有变化时串口会再试</translation>
    </message>
    <message>
        <source>the port is open already</source>
        <translation>串口已经打开</translation>
    </message>
    <message>
        <source>the port is not open</source>
        <translation>串口未打开</translation>
    </message>
    <message>
        <source>the port is not open; nothing was sent</source>
        <translation>串口未打开；未发送任何内容</translation>
    </message>
    <message>
        <source>close the port before choosing another one</source>
        <translation>请先关闭串口，再选择其他串口</translation>
    </message>
    <message>
        <source>the receive threshold cannot be negative</source>
        <translation>接收阈值不能为负数</translation>
    </message>
    <message>
        <source>%1: the line&apos;s settings could not be read back</source>
        <translation>%1：无法读回线路的设置</translation>
    </message>
    <message>
        <source>%1 is locked by %2, %3</source>
        <translation>%1 被锁文件 %2 锁定，%3</translation>
    </message>
    <message>
        <source>which is a symbolic link, not a lock file</source>
        <translation>它是符号链接，不是锁文件</translation>
    </message>
    <message>
        <source>which is a named pipe, not a lock file</source>
        <translation>它是命名管道，不是锁文件</translation>
    </message>
    <message>
        <source>which is a directory, not a lock file</source>
        <translation>它是目录，不是锁文件</translation>
    </message>
    <message>
        <source>which is a device, not a lock file</source>
        <translation>它是设备，不是锁文件</translation>
    </message>
    <message>
        <source>which is a socket, not a lock file</source>
        <translation>它是套接字，不是锁文件</translation>
    </message>
    <message>
        <source>which is not a lock file</source>
        <translation>它不是锁文件</translation>
    </message>
    <message>
        <source>the system refused a thread to look for other programs on the line: %1; nothing was opened</source>
        <translation>系统拒绝创建用于查找占用该串口的其他程序的线程：%1；未打开任何串口</translation>
    </message>
    <message>
        <source>%1 was not opened: %2 could not be read (%3), so whether another program uses the line is not known</source>
        <translation>%1 未打开：无法读取 %2（%3），因此无法得知是否有其他程序在使用该线路</translation>
    </message>
    <message>
        <source>whose process %1 has gone, and which this user may not replace</source>
        <translation>该文件所指的进程 %1 已不存在，而当前用户无权替换该文件</translation>
    </message>
    <message>
        <source>whose process %1 has gone, and which could not be replaced here (%2)</source>
        <translation>该文件所指的进程 %1 已不存在，但此处无法替换该文件（%2）</translation>
    </message>
    <message>
        <source>%1 is locked by %2, which this program holds for a line it has not let go of yet</source>
        <translation>%1 被锁文件 %2 锁定，该锁属于本程序尚未释放的线路</translation>
    </message>
    <message>
        <source>another program has %1 open too; the port sends nothing until it closes it</source>
        <translation>另一个程序也打开了 %1；在它关闭之前，串口不发送任何内容</translation>
    </message>
    <message>
        <source>another program has %1 open too; nothing was sent</source>
        <translation>另一个程序也打开了 %1；未发送任何内容</translation>
    </message>
    <message>
        <source>%1 was not opened: its opens and closes could not be watched (%2), so another program&apos;s open of the line would not be known</source>
        <translation>%1 未打开：无法监视它的打开和关闭（%2），因此无法得知另一个程序是否也打开了该线路</translation>
    </message>
    <message>
        <source>%1 data bits with 2 stop bits</source>
        <translation>%1 个数据位，2 个停止位</translation>
    </message>
    <message>
        <source>1.5 stop bits</source>
        <translation>1.5 个停止位</translation>
    </message>
    <message>
        <source>the line cannot carry %1 (the adapter would run at %2)</source>
        <translation>线路无法使用 %1（适配器实际会以 %2 运行）</translation>
    </message>
    <message>
        <source>another program</source>
        <translation>另一个程序</translation>
    </message>
    <message>
        <source>process %1</source>
        <translation>进程 %1</translation>
    </message>
    <message>
        <source>%1 (pid %2)</source>
        <translation>%1（pid %2）</translation>
    </message>
    <message>
        <source>%1 was opened by %2 while it was being checked, so nothing was changed on the line; try again once that program has closed it</source>
        <translation>在检查 %1 期间，%2 打开了它，因此线路上未作任何更改；请在该程序关闭它后重试</translation>
    </message>
    <message>
        <source>%1; the port sends nothing until it is free</source>
        <translation>%1；在它空闲之前，串口不发送任何内容</translation>
    </message>
    <message>
        <source>whether another program has %1 open could not be checked: %2 could not be read (%3); the port sends nothing until a search can tell</source>
        <translation>无法检查是否有另一个程序打开了 %1：无法读取 %2（%3）；在搜索能够判明之前，串口不发送任何内容</translation>
    </message>
    <message>
        <source>the system refused a thread to search for other programs on %1: %2; the port sends nothing until a search can run</source>
        <translation>系统拒绝创建线程来搜索使用 %1 的其他程序：%2；在搜索能够运行之前，串口不发送任何内容</translation>
    </message>
    <message>
        <source>another program left %1 at %2, and %3 could not be set again; the port sends nothing until it can</source>
        <translation>另一个程序把 %1 留在了 %2，且无法重新设置为 %3；在能够设置之前，串口不发送任何内容</translation>
    </message>
    <message>
        <source>another program has had %1 open; the port sends nothing until a search finds that no other program has it</source>
        <translation>另一个程序曾打开 %1；在搜索确认没有其他程序打开它之前，串口不发送任何内容</translation>
    </message>
</context>
</TS>
