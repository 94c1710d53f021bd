# Draws the tray icon, the product mark in black on a transparent ground:
# an outer square, an inner square and four short diagonals joining their
# corners, 144 x 144 pixels, 8-bit RGBA. Run: make_tray_icon.py tray-icon.png
import struct, zlib, sys
N=144; SS=4
def seg_dist(px,py,ax,ay,bx,by):
    dx,dy=bx-ax,by-ay; t=((px-ax)*dx+(py-ay)*dy)/(dx*dx+dy*dy); t=max(0,min(1,t))
    cx,cy=ax+t*dx,ay+t*dy; return ((px-cx)**2+(py-cy)**2)**0.5
o0,o1=12,132; i0,i1=48,96; w=5.0
segs=[]
for a,b in (((o0,o0),(o1,o0)),((o1,o0),(o1,o1)),((o1,o1),(o0,o1)),((o0,o1),(o0,o0))): segs.append((a,b))
for a,b in (((i0,i0),(i1,i0)),((i1,i0),(i1,i1)),((i1,i1),(i0,i1)),((i0,i1),(i0,i0))): segs.append((a,b))
segs += [((o0,o0),(i0,i0)),((o1,o0),(i1,i0)),((o1,o1),(i1,i1)),((o0,o1),(i0,i1))]
rows=[]
for y in range(N):
    row=bytearray([0])
    for x in range(N):
        hit=0
        for sy in range(SS):
            for sx in range(SS):
                px=x+(sx+0.5)/SS; py=y+(sy+0.5)/SS
                if any(seg_dist(px,py,a[0],a[1],b[0],b[1])<=w for a,b in segs): hit+=1
        row+=bytes([0,0,0,round(255*hit/(SS*SS))])
    rows.append(bytes(row))
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
png=b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',N,N,8,6,0,0,0))+chunk(b'IDAT',zlib.compress(b''.join(rows),9))+chunk(b'IEND',b'')
open(sys.argv[1],'wb').write(png)
