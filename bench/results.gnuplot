# Bar chart of the benchmark's median times. Call with
#   gnuplot -e "datafile='results.dat'; outfile='results.png'" results.gnuplot
set terminal pngcairo size 900,860 font "DejaVu Sans,11"
set output outfile
set style data histograms
set style fill solid 0.85 border -1
set boxwidth 0.7
set ylabel "seconds"
set yrange [0:*]
set grid ytics
set xtics rotate by -20
unset key
set multiplot layout 2,1 title "Start times under Wine (median seconds, lower is better)"
set title "98 DLLs (large files)"
plot datafile index 0 using 2:xtic(1) linecolor rgb "#5a5a78", \
     '' index 0 using 0:2:(sprintf("%.2f", $2)) with labels offset 0,0.8 notitle
set title "a tree of small files (Python and Node.js modules)"
plot datafile index 1 using 2:xtic(1) linecolor rgb "#5a7858", \
     '' index 1 using 0:2:(sprintf("%.2f", $2)) with labels offset 0,0.8 notitle
unset multiplot
